// An uploader for tests: records every log it is handed and answers with a
// scripted result, at once (posted, as the dock's local saver does) or when
// the test says so.

#ifndef COMPONENTS_METRICS_TEST_FAKE_LOG_UPLOADER_H_
#define COMPONENTS_METRICS_TEST_FAKE_LOG_UPLOADER_H_

#include <string>
#include <vector>

#include "components/metrics/log_uploader.h"
#include "protos/metrics/log_entries.pb.h"

namespace ondrel {

struct UploadedLog {
  std::string compressed_log;
  std::string log_hash;
  std::string log_signature;
  metrics::ReportingInfo reporting_info;
};

struct UploadResult {
  int response_code = 200;
  int error_code = 0;
  bool was_https = true;
};

// What every FakeLogUploader made by one test writes to. Outlives them.
struct FakeUploadRecord {
  std::vector<UploadedLog> logs;
  // The answer to the next uploads; with |answer_at_once| false the test
  // calls FakeLogUploader::Complete itself.
  UploadResult result;
  bool answer_at_once = true;
  int uploaders_made = 0;
};

class FakeLogUploader : public LogUploader {
 public:
  FakeLogUploader(FakeUploadRecord* record, UploadCompleteCallback on_done);
  ~FakeLogUploader() override;

  void UploadLog(const std::string& compressed_log, const std::string& log_hash,
                 const std::string& log_signature,
                 const metrics::ReportingInfo& reporting_info) override;

  // Answers the last upload with |result| now.
  void Complete(const UploadResult& result);

 private:
  FakeUploadRecord* const record_;
  UploadCompleteCallback on_done_;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_TEST_FAKE_LOG_UPLOADER_H_
