/*
 * Passes a finished log to the local store and then tells the metrics service, through a posted
 * task, that the upload succeeded.
 */
#include "metrics/local_metrics_saver.h"

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/task/sequenced_task_runner.h"
#include "metrics/dock_storage_manager.h"

namespace ondrel {

LocalMetricsSaver::LocalMetricsSaver(DockStorageManager* storage,
                                     UploadCompleteCallback on_upload_complete)
    : storage_(storage), on_upload_complete_(std::move(on_upload_complete)) {}

LocalMetricsSaver::~LocalMetricsSaver() = default;

void LocalMetricsSaver::UploadLog(const std::string& compressed_log,
                                  const std::string& log_hash,
                                  const std::string& log_signature,
                                  const metrics::ReportingInfo&) {
  storage_->SaveMetrics(compressed_log, log_hash, log_signature);
  // Posted, so that the callback does not run inside the caller's UploadLog call. The task holds
  // its own copy of the callback and can therefore run after the saver is gone.
  base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
      base::Location("UploadLog"),
      base::BindOnce(on_upload_complete_, /*response_code=*/200,
                     /*error_code=*/0, /*was_https=*/true));
}

}  // namespace ondrel
