// Where a finished usage log leaves the metrics service: on the dock the
// local saver that keeps it for the tablet; a network uploader otherwise.

#ifndef COMPONENTS_METRICS_LOG_UPLOADER_H_
#define COMPONENTS_METRICS_LOG_UPLOADER_H_

#include <string>

#include "base/functional/callback.h"

namespace metrics {
class ReportingInfo;
}  // namespace metrics

namespace ondrel {

// How an upload ended: the response code (200 accepted, 400 a log the
// server will never take), the network error code (0 when none) and
// whether the attempt went over a secure channel.
using UploadCompleteCallback = base::RepeatingCallback<void(
    int response_code, int error_code, bool was_https)>;

class LogUploader {
 public:
  virtual ~LogUploader() = default;

  // |compressed_log| is the gzip of the serialised log, |log_hash| the
  // upper-case hexadecimal SHA-1 of the uncompressed log (40 characters),
  // |log_signature| its signature in base64. Ends with one run of the
  // upload-complete callback the uploader was made with.
  virtual void UploadLog(const std::string& compressed_log,
                         const std::string& log_hash,
                         const std::string& log_signature,
                         const metrics::ReportingInfo& reporting_info) = 0;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_LOG_UPLOADER_H_
