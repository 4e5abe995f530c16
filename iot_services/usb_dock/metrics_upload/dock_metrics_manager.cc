/*
 * Runs a one-at-a-time upload loop between the log store and the message router. A connection
 * change starts or stops the store's pass; the store hands a log to UploadMetrics, which sends it
 * and records its index in pending_index_. A matching successful status deletes the file and asks
 * for the next one, while silence or failure is left to the timer, which starts a new pass. The
 * upload state is kept to the main sequence, so the entry points post themselves there through
 * weak_this_ when called elsewhere.
 */
#include "iot_services/usb_dock/metrics_upload/dock_metrics_manager.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/location.h"
#include "base/logging.h"
#include "components/metrics/offline_metrics_delegate.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"
#include "components/prefs/pref_service_factory.h"
#include "iot_services/usb_dock/link/dock_response_builder.h"
#include "metrics/metrics_recorder_impl.h"
#include "metrics/metrics_service_client_impl.h"
#include "metrics/metrics_service_offline.h"
#include "metrics/offline_metrics_delegate_impl.h"
#include "service_base/system_properties.h"

namespace ondrel {
namespace {

constexpr char kParseError[] = "Error parsing MetricsStatus.";

}  // namespace

DockMetricsManager::DockMetricsManager(InterfaceBundle* bundle,
                                       MessageRouter* router,
                                       QuilloSysInfo* sys_info,
                                       PrefServiceFactory* pref_factory,
                                       const base::FilePath& storage_directory)
    : router_(router),
      task_runner_(base::SequencedTaskRunner::GetCurrentDefault()),
      system_properties_(CreateSystemProperties()),
      metrics_delegate_(CreateOfflineMetricsDelegate(sys_info)) {
  // Taken before the store exists, since the store calls UploadMetrics from its own thread and
  // that call copies weak_this_ to post itself back.
  weak_this_ = weak_factory_.GetWeakPtr();
  storage_ = std::make_unique<DockStorageManager>(
      storage_directory, kFilePrefix, kStorageBudget, this);
  storage_->Initialize();
  metrics_service_ = std::make_unique<MetricsServiceOffline>(bundle);

  auto registry = base::MakeRefCounted<PrefRegistry>();
  MetricsServiceOffline::RegisterPrefs(registry.get());
  metrics_prefs_ = pref_factory->Create(registry);

  auto client = std::make_unique<MetricsServiceClientImpl>(
      kUploadInterval, metrics_prefs_.get(), sys_info,
      system_properties_.get(), metrics_delegate_.get(), storage_.get());
  auto recorder = std::make_unique<MetricsRecorderImpl>(
      sys_info, system_properties_.get(), metrics_delegate_.get(),
      metrics_prefs_.get(), client.get());
  // Other processes' events stop before they crowd the daemon's own logs
  // out of the store. The store outlives the metrics service (see the
  // destructor).
  recorder->SetPeerStoredRoom(
      base::BindRepeating(&DockStorageManager::RoomForOtherProcesses,
                          base::Unretained(storage_.get())));
  metrics_service_->Start(std::move(client), std::move(recorder));

  // Hooked up last, when everything the handlers use exists. The request callback holds a weak
  // pointer and goes dead with the manager, but the observer is a raw pointer that the destructor
  // must remove.
  router_->AddRequestCallback(
      base::BindRepeating(&DockMetricsManager::OnMetricsStatus, weak_this_),
      kMetricsStatusRequest);
  router_->AddObserver(this);
}

DockMetricsManager::~DockMetricsManager() {
  router_->RemoveObserver(this);
  // From here on, tasks already posted and callbacks bound to weak_this_ do nothing when they run.
  weak_factory_.InvalidateWeakPtrs();
  upload_timer_.Stop();
  // The metrics service first: it tears down over the store, the
  // preferences and the properties.
  metrics_service_.reset();
  storage_.reset();
}

bool DockMetricsManager::OnOwnSequence() const {
  return task_runner_->RunsTasksInCurrentSequence();
}

void DockMetricsManager::UploadMetrics(std::unique_ptr<DockMetrics> metrics) {
  if (!OnOwnSequence()) {
    task_runner_->PostTask(
        base::Location("UploadMetrics"),
        base::BindOnce(&DockMetricsManager::UploadMetrics, weak_this_,
                       std::move(metrics)));
    return;
  }
  const uint64_t index = metrics->index();
  // Tested before uploading_, so an oversized log is removed even while uploads are off.
  if (metrics->ByteSizeLong() > DockStorageManager::kMaxFileSize) {
    // The store writes no such log; one that cannot go out is dropped
    // rather than offered in every pass.
    LOG(ERROR) << "Metrics log " << index << " is too large to send ("
               << metrics->ByteSizeLong() << " bytes); removing it.";
    storage_->RemoveMetricsFileAndUploadNext(index);
    return;
  }
  // The store offers it again in a later pass.
  if (!uploading_ || pending_index_)
    return;

  pending_index_ = index;
  dock_proto::DovrelDockResponse vendor_response;
  *vendor_response.mutable_metrics() = std::move(*metrics);
  AsyncResponseIdSource source = CreateAsyncResponseIdSource();
  dock_proto::DockResponse response =
      CreateAsyncDockResponse(source, dock_proto::ASYNC_SUCCESS);
  response.mutable_vendor_response()->PackFrom(vendor_response);
  router_->SendResponse(
      std::move(response),
      base::BindOnce(&DockMetricsManager::OnMetricsSent, weak_this_, index));
  // The hour runs whether or not the send succeeds, so a lost message and a lost acknowledgement
  // end the same way.
  upload_timer_.Start(
      base::Location("UploadMetrics"), kUploadTimeout,
      base::BindOnce(&DockMetricsManager::OnUploadTimeout, weak_this_, index));
}

void DockMetricsManager::OnConnectionChange(ProtocolConnectionState state,
                                            bool authenticated) {
  if (!OnOwnSequence()) {
    task_runner_->PostTask(
        base::Location("OnConnectionChange"),
        base::BindOnce(&DockMetricsManager::OnConnectionChange, weak_this_,
                       state, authenticated));
    return;
  }
  if (static_cast<int>(state) > 5) {
    LOG(WARNING) << "Unsupported ProtocolConnectionState";
    return;
  }
  // Each announcement counts, even a repeated one: it drops the pending index and, if uploads stay
  // on, restarts the pass. kListening, without internet access, turns uploads off.
  ChangeUploadingState(state == ProtocolConnectionState::kListeningAndInternet &&
                       authenticated);
}

void DockMetricsManager::OnMetricsStatus(dock_proto::DockRequest request) {
  if (!OnOwnSequence()) {
    task_runner_->PostTask(
        base::Location("OnMetricsRequestFromTablet"),
        base::BindOnce(&DockMetricsManager::OnMetricsStatus, weak_this_,
                       std::move(request)));
    return;
  }
  dock_proto::DovrelDockRequest vendor_request;
  // Only this failure is answered. pending_index_ and the timer are untouched, so a log in flight
  // keeps its time-out.
  if (!request.vendor_request().UnpackTo(&vendor_request)) {
    LOG(WARNING) << kParseError;
    router_->SendResponse(
        CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                     kParseError),
        base::DoNothing());
    return;
  }
  const uint64_t index = vendor_request.metrics_status().index();
  const bool success = vendor_request.metrics_status().success();
  // A late status, for example after a dropped link has cleared the index, deletes nothing, so the
  // log can be offered again.
  if (!pending_index_) {
    LOG(INFO) << "Unexpected metrics status: " << index;
    return;
  }
  // With 7 pending, a status for 6 leaves 7 waiting and its timer running.
  if (index != *pending_index_) {
    LOG(INFO) << "Index mismatch. expecting: " << *pending_index_
              << " received: " << index;
    return;
  }
  // pending_index_ stays set, so no other log goes out until the timer or a connection change
  // clears it.
  if (!success) {
    // The time-out recovers.
    LOG(INFO) << "Metrics upload failed. expecting: " << *pending_index_
              << " received: " << index;
    return;
  }
  LOG(INFO) << "Metrics successfully uploaded.";
  // Cleared before the store is asked for the next log, because UploadMetrics turns a log away
  // while an index is pending.
  pending_index_.reset();
  upload_timer_.Stop();
  storage_->RemoveMetricsFileAndUploadNext(index);
}

// Success here does not delete the file; that waits for the tablet's status in OnMetricsStatus.
void DockMetricsManager::OnMetricsSent(uint64_t index,
                                       const std::string& request_id,
                                       uint64_t sequence_number,
                                       bool success) {
  if (!OnOwnSequence()) {
    task_runner_->PostTask(
        base::Location("OnMetricsSent"),
        base::BindOnce(&DockMetricsManager::OnMetricsSent, weak_this_, index,
                       request_id, sequence_number, success));
    return;
  }
  // The time-out recovers.
  if (!success) {
    LOG(WARNING) << "The DockMetricsManager message failed to send. "
                    "request_id="
                 << request_id << " sequence_number=" << sequence_number
                 << " metrics data id : " << index;
  }
}

void DockMetricsManager::OnUploadTimeout(uint64_t index) {
  if (!OnOwnSequence()) {
    task_runner_->PostTask(
        base::Location("OnUploadTimeout"),
        base::BindOnce(&DockMetricsManager::OnUploadTimeout, weak_this_,
                       index));
    return;
  }
  if (!pending_index_)
    return;
  LOG(INFO) << "Upload timeout. idx:" << index;
  // Passing true cannot revive uploads after the link is lost: an index is set only while
  // uploading_ is true, and ChangeUploadingState clears it whenever uploads are turned off.
  ChangeUploadingState(true);
}

void DockMetricsManager::ChangeUploadingState(bool enabled) {
  if (!OnOwnSequence()) {
    task_runner_->PostTask(
        base::Location("ChangeUploadingState"),
        base::BindOnce(&DockMetricsManager::ChangeUploadingState, weak_this_,
                       enabled));
    return;
  }
  // The flag, index and timer are settled before a new pass begins, so its first log meets
  // uploading_ true and no pending index.
  uploading_ = enabled;
  pending_index_.reset();
  upload_timer_.Stop();
  storage_->StopUploadingMetrics();
  if (enabled)
    storage_->BeginUploadingMetrics();
}

void DockMetricsManager::InvokeE2EMetricsTest() {
  if (!OnOwnSequence()) {
    task_runner_->PostTask(
        base::Location("InvokeE2EMetricsTest"),
        base::BindOnce(&DockMetricsManager::InvokeE2EMetricsTest, weak_this_));
    return;
  }
  // UploadMetrics sends logs only while uploading_ is true, so a ping made now would not go out.
  if (!uploading_) {
    LOG(ERROR) << "Dock is not connected to USB.";
    return;
  }
  LOG(INFO) << "Invoking end-2-end metrics test.";
  metrics_service_->UploadUsageReportPing();
}

}  // namespace ondrel
