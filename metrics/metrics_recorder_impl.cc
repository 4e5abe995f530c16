#include "metrics/metrics_recorder_impl.h"

#include <cinttypes>
#include <utility>

#include "base/build_time.h"
#include "base/check.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/metrics/histogram_base.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "components/metrics/compression_utils.h"
#include "components/metrics/iot_metrics_service_client.h"
#include "components/metrics/log_uploader.h"
#include "components/metrics/offline_metrics_delegate.h"
#include "components/prefs/pref_service.h"
#include "crypto/sha1.h"
#include "iot_services/metrics/json_event_reader.h"
#include "metrics/device_log_info.h"
#include "metrics/metrics_pref_names.h"
#include "protos/metrics/log_entries.pb.h"
#include "protos/metrics/usage_metrics_log.pb.h"
#include "service_base/metrics_hashes.h"
#include "service_base/system_properties.h"
#include "shlib/sys_info/quillo_sys_info.h"

namespace ondrel {
namespace {

constexpr int kServiceKind = 0;
// The first event of other processes dropped for a log's size is logged,
// then one in this many.
constexpr size_t kDropLogInterval = 1000;

// The log service's answers for a log the server took, and for one it
// will never take.
bool IsFinalResponse(int response_code) {
  return response_code == 200 || response_code == 400;
}

}  // namespace

MetricsRecorderImpl::MetricsRecorderImpl(QuilloSysInfo* sys_info,
                                         SystemProperties* properties,
                                         OfflineMetricsDelegate* delegate,
                                         PrefService* prefs,
                                         IotMetricsServiceClient* client)
    : sys_info_(sys_info),
      properties_(properties),
      delegate_(delegate),
      prefs_(prefs),
      client_(client),
      home_(base::SequencedTaskRunner::GetCurrentDefault()),
      hardware_(ReadHardwareInfo(properties, GetHardwareInfoFilePath())),
      pending_(std::make_unique<::metrics::QuilloLogsProto>()),
      peer_histograms_(base::MakeRefCounted<PeerHistograms>()) {
  weak_this_ = weak_factory_.GetWeakPtr();
}

MetricsRecorderImpl::~MetricsRecorderImpl() {
  weak_factory_.InvalidateWeakPtrs();
  tick_timer_.Stop();
}

bool MetricsRecorderImpl::OnHomeSequence() const {
  return home_->RunsTasksInCurrentSequence();
}

std::unique_ptr<EventBuilder> MetricsRecorderImpl::CreateEventBuilder(
    const std::string& name) {
  return CreateIotEventBuilder(name);
}

void MetricsRecorderImpl::RecordQuilloEvent(
    std::unique_ptr<EventBuilder> builder) {
  if (builder)
    Append(builder->Release(), Origin::kPeer);
}

void MetricsRecorderImpl::Append(std::unique_ptr<QuilloEventProto> event,
                                 Origin origin) {
  if (!OnHomeSequence()) {
    home_->PostTask(FROM_HERE,
                    base::BindOnce(&MetricsRecorderImpl::AppendEvent,
                                   weak_this_, std::move(event), origin));
    return;
  }
  AppendEvent(std::move(event), origin);
}

void MetricsRecorderImpl::RecordQuilloEventProto(
    std::unique_ptr<QuilloEventProto> event) {
  AppendEvent(std::move(event), Origin::kPeer);
}

void MetricsRecorderImpl::RecordAction(const std::string& name) {
  VLOG(1) << "Record action " << name;
  // Every number counts here, however large; values saturate.
  switch (ReadJsonEvent(name, JsonEventRules{.integer_members_count = true},
                        this)) {
    case JsonEventResult::kRecorded:
      return;
    case JsonEventResult::kNotJson:
      VLOG(3) << "This is not a JSON format event: " << name;
      break;
    case JsonEventResult::kNotDictionary:
      VLOG(3) << "This is not a dictionary JSON format event: " << name;
      break;
    case JsonEventResult::kMissingName:
      VLOG(3) << "Missing field:" << "name";
      break;
    case JsonEventResult::kValueTooLarge:
      break;
  }
  RecordQuilloEvent(CreateEventBuilder(name));
}

void MetricsRecorderImpl::RecordActionWithValue(const std::string& name,
                                                int64_t value) {
  Append(ActionWithValue(name, value), Origin::kPeer);
}

void MetricsRecorderImpl::RecordOwnActionWithValue(const std::string& name,
                                                   int64_t value) {
  Append(ActionWithValue(name, value), Origin::kOwn);
}

std::unique_ptr<QuilloEventProto> MetricsRecorderImpl::ActionWithValue(
    const std::string& name, int64_t value) {
  VLOG(1) << "Record action " << name << " with value " << value << " : hex "
          << base::StringPrintf("%" PRIx64, static_cast<uint64_t>(value));
  std::unique_ptr<EventBuilder> builder = CreateEventBuilder(name);
  builder->SetValue(value);
  return builder->Release();
}

void MetricsRecorderImpl::RecordHistogramTime(const std::string& name,
                                              int32_t sample, int32_t min,
                                              int32_t max, int32_t buckets) {
  peer_histograms_->Exponential(name, min, max, buckets)
      ->AddTime(base::TimeDelta::FromMilliseconds(sample));
}

void MetricsRecorderImpl::RecordHistogramCount(const std::string& name,
                                               int32_t sample, int32_t min,
                                               int32_t max, int32_t buckets) {
  peer_histograms_->Exponential(name, min, max, buckets)->Add(sample);
}

void MetricsRecorderImpl::RecordHistogramCountRepeated(
    const std::string& name, int32_t sample, int32_t min, int32_t max,
    int32_t buckets, int32_t count) {
  peer_histograms_->Exponential(name, min, max, buckets)
      ->AddCount(sample, count);
}

void MetricsRecorderImpl::RecordHistogramEnum(const std::string& name,
                                              int32_t sample,
                                              int32_t boundary) {
  peer_histograms_->Enumeration(name, boundary)->Add(sample);
}

void MetricsRecorderImpl::RecordHistogramSparse(const std::string& name,
                                                int32_t sample) {
  peer_histograms_->AddSparse(name, sample);
}

std::unique_ptr<::metrics::QuilloLogsProto>
MetricsRecorderImpl::TakeQuilloLogs() {
  NotifyPreTakeLogs();
  pending_bytes_ = 0;
  pending_stored_.Reset();
  pending_full_ = Full::kNo;
  dropped_for_size_ = 0;
  return std::exchange(pending_,
                       std::make_unique<::metrics::QuilloLogsProto>());
}

bool MetricsRecorderImpl::HasConsent() const {
  if (delegate_->HasReportingDecision())
    return delegate_->IsReportingForced();
  return consent_ && consent_->GetValue();
}

void MetricsRecorderImpl::AppendEvent(std::unique_ptr<QuilloEventProto> event,
                                      Origin origin) {
  if (!event)
    return;
  if (!started_) {
    LOG(ERROR) << "Cannot record metrics event after MetricsRecorder stopped.";
    return;
  }
  ++events_since_tick_;
  if (!HasConsent())
    return;
  if (origin == Origin::kPeer && !HasRoomForPeerEvent(*event))
    return;
  *pending_->add_events() = std::move(*event);
  client_->OnEventRecorded();
}

bool MetricsRecorderImpl::HasRoomForPeerEvent(const QuilloEventProto& event) {
  if (pending_full_ == Full::kNo) {
    if (pending_->events_size() >= kMaxPendingEvents) {
      pending_full_ = Full::kByCount;
    } else if (TakeRoomForPeerEvent(event)) {
      return true;
    } else {
      pending_full_ = Full::kBySize;
    }
    *pending_->add_events() = *CreateEventBuilder(kLimitedEvent)->Release();
  }
  // A full count drops quietly; a full size is the work of a peer that
  // sends large events, which is worth knowing about.
  if (pending_full_ == Full::kBySize &&
      ++dropped_for_size_ % kDropLogInterval == 1) {
    LOG(ERROR) << "Dropping a metrics event of another process: with it, "
                  "the events of other processes in the next usage log "
                  "would take more than "
               << kMaxPeerStoredBytes << " bytes stored (or "
               << kMaxPendingBytes << " in memory); " << dropped_for_size_
               << " dropped for this log so far";
  }
  return false;
}

bool MetricsRecorderImpl::TakeRoomForPeerEvent(const QuilloEventProto& event) {
  const size_t size = event.ByteSizeLong();
  if (size > kMaxPendingBytes - pending_bytes_)
    return false;
  // The event as it stands in the stored log, its field's tag and length
  // first.
  ::metrics::QuilloLogsProto alone;
  *alone.add_events() = event;
  const std::string stored = alone.SerializeAsString();
  if (!pending_stored_.Fits(stored.size(), kMaxPeerStoredBytes))
    return false;
  pending_stored_.Add(stored);
  pending_bytes_ += size;
  return true;
}

void MetricsRecorderImpl::Start() {
  DCHECK(OnHomeSequence());
  started_ = true;
  consent_ = std::make_unique<BooleanPrefMember>();
  consent_->Init(kMetricsOptInPref, prefs_,
                 base::BindRepeating(
                     [](base::WeakPtr<MetricsRecorderImpl> recorder,
                        std::string_view) {
                       if (recorder)
                         recorder->OnConsentChanged();
                     },
                     weak_factory_.GetWeakPtr()));
  UploadImmediateEvent(PingEventName(), kFirstRetryDelay);
  tick_timer_.Start(FROM_HERE, kTickPeriod,
                    base::BindRepeating(&MetricsRecorderImpl::OnTick,
                                        base::Unretained(this)));
}

void MetricsRecorderImpl::Stop() {
  tick_timer_.Stop();
  started_ = false;
}

void MetricsRecorderImpl::UploadUsageReportPing() {
  if (!started_) {
    LOG(ERROR) << "Metrics service has not started.";
    return;
  }
  UploadImmediateEvent(PingEventName(), kFirstRetryDelay);
}

std::string MetricsRecorderImpl::PingEventName() const {
  return std::string(kPingEventPrefix) +
         (HasConsent() ? "Enabled" : "Disabled");
}

void MetricsRecorderImpl::OnTick() {
  if (events_since_tick_ == 0) {
    VLOG(1) << "Record action " << kFlushEvent;
    AppendEvent(CreateEventBuilder(kFlushEvent)->Release(), Origin::kOwn);
  }
  events_since_tick_ = 0;
}

void MetricsRecorderImpl::OnConsentChanged() {
  if (!started_)
    return;
  const bool consent = HasConsent();
  LOG(INFO) << "Metrics reporting changed : " << (consent ? 1 : 0);
  client_->EnableMetricsService(consent);
  if (consent) {
    AppendEvent(CreateEventBuilder(kEnabledEvent)->Release(), Origin::kOwn);
  } else {
    UploadImmediateEvent(kDisabledEvent, kFirstRetryDelay);
  }
}

std::string MetricsRecorderImpl::BuildImmediateLog(const std::string& name) {
  ::metrics::GlentUserMetricsExtension log;
  log.set_product(client_->ProductCode());
  log.set_client_id(HashMetricName(client_->GetClientId()));
  ::metrics::SystemProfileProto* profile = log.mutable_system_profile();
  profile->set_product_version(client_->VersionText());
  profile->set_build_time(base::GetBuildTime().ToTimeT());
  profile->set_channel(client_->Channel());
  profile->mutable_hardware()->set_hardware_kind(sys_info_->GetProductName());

  ::metrics::QuilloLogsProto* logs = log.mutable_quillo_logs();
  *logs->add_events() = *CreateEventBuilder(name)->Release();
  FillDeviceInfo(sys_info_, hardware_, logs);
  if (delegate_->ShouldReportCloudDeviceId()) {
    const std::string cloud_device_id = prefs_->GetString(kCloudDeviceIdPref);
    if (!cloud_device_id.empty())
      logs->mutable_device_mutable_info()->set_cloud_device_id(
          cloud_device_id);
  }
  logs->set_virtual_track_hash(HashToUint32(properties_->GetVirtualTrack()));
  return log.SerializeAsString();
}

void MetricsRecorderImpl::UploadImmediateEvent(const std::string& name,
                                               base::TimeDelta delay) {
  if (!started_)
    return;
  if (uploads_.contains(name)) {
    LOG(WARNING) << name
                 << " is discarded because MetricsRecorder still busy "
                    "uploading previous event";
    return;
  }
  const std::string serialized = BuildImmediateLog(name);
  std::string compressed;
  if (!GzipCompress(serialized, &compressed)) {
    LOG(ERROR) << "Dropping immediate event " << name
               << ": its log could not be compressed";
    return;
  }
  const std::string hash =
      base::HexEncode(crypto::Sha1HashString(serialized));

  std::unique_ptr<LogUploader> uploader = client_->MakeUploader(
      client_->GetServerUrl(), client_->GetPlainServerUrl(),
      kMetricsMimeType, kServiceKind,
      base::BindRepeating(&MetricsRecorderImpl::OnImmediateUploadComplete,
                          weak_factory_.GetWeakPtr(), name, delay));
  if (!uploader) {
    LOG(ERROR) << "No uploader for immediate event " << name;
    return;
  }
  LogUploader* raw = uploader.get();
  uploads_[name] = std::move(uploader);
  raw->UploadLog(compressed, hash, /*log_signature=*/"",
                 ::metrics::ReportingInfo());
}

void MetricsRecorderImpl::OnImmediateUploadComplete(const std::string& name,
                                                    base::TimeDelta delay,
                                                    int response_code,
                                                    int error_code,
                                                    bool was_https) {
  LOG(INFO) << "Upload immediate event with response code " << response_code;
  auto it = uploads_.find(name);
  if (it != uploads_.end()) {
    // Not inside its own callback.
    home_->DeleteSoon(FROM_HERE, std::move(it->second));
    uploads_.erase(it);
  }
  if (IsFinalResponse(response_code))
    return;
  if (delay > kLastRetryDelay) {
    LOG(ERROR) << "Upload opt-out event still failed after multiple retries.";
    return;
  }
  home_->PostDelayedTask(
      FROM_HERE,
      base::BindOnce(&MetricsRecorderImpl::UploadImmediateEvent,
                     weak_factory_.GetWeakPtr(), name, delay * 2),
      delay);
}

}  // namespace ondrel
