/*
 * Sends the stored logs one at a time, driven by an upload timer. Each firing runs UploadNext,
 * which stages a log if none is staged and hands it to the uploader; OnUploadDone then discards
 * the log or leaves it staged for another try, and tells the timer how the server fared.
 * Initialize creates the timer, so it has to run before uploads can start.
 */
#include "components/metrics/log_sender.h"

#include <utility>

#include "base/base64.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "components/metrics/log_store.h"
#include "components/metrics/log_uploader.h"
#include "components/metrics/metrics_service_client.h"
#include "components/prefs/pref_registry.h"

namespace ondrel {
namespace {

constexpr int kResponseOk = 200;
constexpr int kResponseBadRequest = 400;

}  // namespace

// Without a limiter no upload is capped, even under the cellular rules.
std::unique_ptr<DataUseLimiter> CreateDataUseLimiter() { return nullptr; }

LogSender::LogSender(MetricsServiceClient* client, size_t resend_cap)
    : client_(client), resend_cap_(resend_cap) {}

// The timer and the uploader hold callbacks bound to weak pointers; once these are invalidated, a
// late call does nothing instead of reaching a destroyed sender.
LogSender::~LogSender() {
  StopReporting();
  weak_factory_.InvalidateWeakPtrs();
}

// static
void LogSender::RegisterPrefs(PrefRegistry* registry) {
  registry->RegisterDictionary(kUserDataUsePref);
  registry->RegisterDictionary(kMetricsCellularDataUsePref);
}

void LogSender::Initialize() {
  log_store()->LoadPersistedUnsentLogs();
  upload_timer_ = std::make_unique<LogUploadTimer>(
      base::BindRepeating(&LogSender::UploadNext, weak_factory_.GetWeakPtr()),
      client_->StartsFast());
  traffic_limiter_ = CreateDataUseLimiter();
}

// Does nothing until reporting is on and Initialize has made the timer. If StartReporting came
// first, another Start is needed after Initialize.
void LogSender::Start() {
  if (sending_on_ && upload_timer_) upload_timer_->Start();
}

void LogSender::StartReporting() {
  if (sending_on_) return;
  sending_on_ = true;
  Start();
}

// Stops further firings but does not cancel an upload already handed over; its result still
// arrives in OnUploadDone.
void LogSender::StopReporting() {
  sending_on_ = false;
  if (upload_timer_) upload_timer_->Stop();
}

void LogSender::UploadNext() {
  const base::TimeTicks now = base::TimeTicks::Now();
  // The first upload has no predecessor, so its interval is recorded as zero.
  RecordActualUploadInterval(last_upload_at_.is_null() ? base::TimeDelta()
                                                       : now - last_upload_at_);
  last_upload_at_ = now;

  // Reporting may have been turned off between the scheduling of this firing and its run.
  if (!sending_on_) {
    upload_timer_->StopAfterCancel();
    return;
  }
  LogStore* store = log_store();
  if (!store->has_unsent_logs()) {
    // Nothing to send; this also resets the back-off.
    upload_timer_->Stop();
    upload_timer_->UploadEnded(true);
    return;
  }
  // A log left staged by a failed upload is sent again before newer ones, and its count of tries
  // goes on. The count restarts at 0 when a new log is staged.
  if (!store->has_staged_log()) {
    reporting_info_.set_tries(0);
    store->StageNextLog();
  }
  if (client_->UsesCellularRules()) {
    const bool capped = traffic_limiter_ && !traffic_limiter_->ShouldUploadLog(
                                                store->staged_log().size());
    RecordCellularConstraint(capped);
    if (capped) {
      // The log stays staged, so the next firing tries the same one.
      upload_timer_->UploadCapped();
      return;
    }
  }
  UploadStaged();
}

void LogSender::UploadStaged() {
  LogStore* store = log_store();
  if (!store->has_staged_log()) return;
  uploading_ = true;
  // Made on first use and kept for later logs. After a null result the next upload asks the client
  // again.
  if (!uploader_) {
    uploader_ =
        client_->MakeUploader(GetUploadUrl(), GetInsecureUploadUrl(),
                              GetUploadMimeType(), GetServiceKind(),
                              base::BindRepeating(&LogSender::OnUploadDone,
                                                  weak_factory_.GetWeakPtr()));
  }
  if (!uploader_) {
    // Nothing could ever send it: dropped, as a log the server refuses.
    LOG(ERROR) << "No uploader for the staged log; dropping it";
    uploading_ = false;
    store->DiscardStagedLog();
    store->TrimAndPersistUnsentLogs();
    if (!store->has_unsent_logs()) upload_timer_->Stop();
    upload_timer_->UploadEnded(/*server_is_healthy=*/true);
    return;
  }
  // Raised before the upload so that the reporting info sent along already counts this attempt:
  // the first one carries 1.
  reporting_info_.set_tries(reporting_info_.tries() + 1);
  // Hash and signature are raw bytes and travel as text: 20 bytes become 40 hex digits, 32 bytes
  // become 44 base64 characters.
  uploader_->UploadLog(
      store->staged_log(), base::HexEncode(store->staged_log_hash()),
      base::Base64Encode(store->staged_log_signature()), reporting_info_);
}

void LogSender::OnUploadDone(int response_code, int error_code,
                             bool was_https) {
  uploading_ = false;
  reporting_info_.set_http_status(response_code);
  reporting_info_.set_net_error_code(error_code);
  reporting_info_.set_over_https(was_https);
  RecordResponseOrErrorCode(response_code, error_code, was_https);

  LogStore* store = log_store();
  // A trim during the upload may have dropped the log, in which case there is nothing left to
  // settle.
  if (store->has_staged_log()) {
    // Read now because the branches below discard the log before they are done.
    const size_t size = store->staged_log().size();
    if (response_code == kResponseOk) {
      RecordSuccessLogSize(size);
      RecordSuccessMetadata();
      // Counting comes before discarding, as it needs the staged log, and persisting comes last so
      // that both changes are saved together.
      store->MarkStagedLogAsSent();
      store->DiscardStagedLog();
      store->TrimAndPersistUnsentLogs();
    } else if (size > resend_cap_) {
      LOG(ERROR) << "Dropping a usage log of " << size
                 << " compressed bytes that was not taken (response "
                 << response_code << ", error " << error_code
                 << "): logs over " << resend_cap_ << " are not sent again";
      // Size is tested before the response code, so an oversized log answered with 400 lands here.
      // With a cap of 100000, a log of 120000 bytes is dropped after a 503, while one of 80000
      // stays staged for another try.
      RecordLargeRejection(size);
      store->DiscardStagedLog();
      store->TrimAndPersistUnsentLogs();
    } else if (response_code == kResponseBadRequest) {
      // The server will never take this log.
      LOG(ERROR) << "Dropping a usage log of " << size
                 << " compressed bytes: the server refused it (response "
                 << response_code << ")";
      store->DiscardStagedLog();
      store->TrimAndPersistUnsentLogs();
    }
  }
  // A 400 still counts as healthy: the server answered and the fault lay with that log, so there
  // is no reason to slow down the others.
  const bool server_is_healthy =
      response_code == kResponseOk || response_code == kResponseBadRequest;
  if (!store->has_unsent_logs()) upload_timer_->Stop();
  upload_timer_->UploadEnded(server_is_healthy);
}

}  // namespace ondrel
