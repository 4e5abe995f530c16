/*
 * Appends each log to the shared FakeUploadRecord and runs the completion callback with a scripted
 * result, from a posted task or from Complete. The callback is a repeating one, so a single
 * uploader can answer many uploads.
 */
#include "components/metrics/test/fake_log_uploader.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/task/sequenced_task_runner.h"

namespace ondrel {

FakeLogUploader::FakeLogUploader(FakeUploadRecord* record,
                                 UploadCompleteCallback on_done)
    : record_(record), on_done_(std::move(on_done)) {
  ++record_->uploaders_made;
}

FakeLogUploader::~FakeLogUploader() = default;

void FakeLogUploader::UploadLog(const std::string& compressed_log,
                                const std::string& log_hash,
                                const std::string& log_signature,
                                const metrics::ReportingInfo& reporting_info) {
  record_->logs.push_back(
      {compressed_log, log_hash, log_signature, reporting_info});
  if (!record_->answer_at_once) return;
  // Copied now, so a result that the test sets after this call applies to later uploads only.
  const UploadResult result = record_->result;
  // The task holds copies of the callback and the result's fields, so it uses neither this
  // uploader nor the record when it runs.
  base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
      FROM_HERE, base::BindOnce(on_done_, result.response_code,
                                result.error_code, result.was_https));
}

void FakeLogUploader::Complete(const UploadResult& result) {
  on_done_.Run(result.response_code, result.error_code, result.was_https);
}

}  // namespace ondrel
