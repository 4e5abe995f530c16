// The closed logs waiting for the uploader, as the log sender sees them:
// one log at a time is staged, sent, then marked sent and discarded.

#ifndef COMPONENTS_METRICS_LOG_STORE_H_
#define COMPONENTS_METRICS_LOG_STORE_H_

#include <string>

namespace ondrel {

class LogStore {
 public:
  virtual ~LogStore() = default;

  virtual bool has_unsent_logs() const = 0;
  virtual bool has_staged_log() const = 0;
  // The staged log's gzip bytes, the SHA-1 (20 bytes) and the HMAC-SHA256
  // (32 bytes) of its uncompressed bytes. Only while a log is staged.
  virtual const std::string& staged_log() const = 0;
  virtual const std::string& staged_log_hash() const = 0;
  virtual const std::string& staged_log_signature() const = 0;
  // Stages the next log to send; there must be one.
  virtual void StageNextLog() = 0;
  virtual void DiscardStagedLog() = 0;
  virtual void MarkStagedLogAsSent() = 0;
  virtual void TrimAndPersistUnsentLogs() = 0;
  virtual void LoadPersistedUnsentLogs() = 0;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_LOG_STORE_H_
