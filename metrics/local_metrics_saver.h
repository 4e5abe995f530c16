// LocalMetricsSaver: the log uploader of this device. Instead of sending a
// finished log over the network it hands it to the local store, which keeps
// it for the tablet, and reports success at once (before the file is
// written).

#ifndef METRICS_LOCAL_METRICS_SAVER_H_
#define METRICS_LOCAL_METRICS_SAVER_H_

#include <string>

#include "components/metrics/log_uploader.h"

namespace ondrel {

class DockStorageManager;

class LocalMetricsSaver : public LogUploader {
 public:
  // |storage| is not owned and outlives the saver.
  LocalMetricsSaver(DockStorageManager* storage,
                    UploadCompleteCallback on_upload_complete);
  LocalMetricsSaver(const LocalMetricsSaver&) = delete;
  LocalMetricsSaver& operator=(const LocalMetricsSaver&) = delete;
  ~LocalMetricsSaver() override;

  // LogUploader: the reporting info is not stored.
  void UploadLog(const std::string& compressed_log,
                 const std::string& log_hash,
                 const std::string& log_signature,
                 const metrics::ReportingInfo& reporting_info) override;

 private:
  DockStorageManager* const storage_;
  const UploadCompleteCallback on_upload_complete_;
};

}  // namespace ondrel

#endif  // METRICS_LOCAL_METRICS_SAVER_H_
