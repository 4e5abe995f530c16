// One queue of closed logs waiting for the uploader, persisted as a list in
// the preference file so that it survives a restart.

#ifndef COMPONENTS_METRICS_LOG_QUEUE_H_
#define COMPONENTS_METRICS_LOG_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/metrics/log_queue_metrics.h"

class PrefService;

namespace ondrel {

// One closed log as stored.
struct UnsentLog {
  // gzip of the serialised log.
  std::string packed_data;
  // SHA-1 of the uncompressed log (20 bytes).
  std::string hash;
  // HMAC-SHA256 of the uncompressed log under the queue's key (32 bytes).
  std::string signature;
  // When it was stored: decimal seconds since the Unix epoch.
  std::string timestamp;
  // Histogram samples in the log; unknown for logs read back from disk.
  std::optional<int32_t> samples_count;
};

// The sizes and trimming limits of one queue.
struct LogQueueLimits {
  // Trimming keeps at least this many of the newest logs...
  size_t keep_count = 0;
  // ...and at least this many bytes of the newest logs.
  size_t keep_bytes = 0;
  // Logs of more compressed bytes are dropped at the next trim; 0 means no
  // limit.
  size_t max_log_size = 0;
};

// A persisted list longer than this is cut to its newest entries when read;
// an entry larger than this many bytes is dropped.
inline constexpr size_t kMaxPersistedLogs = 1000;
inline constexpr size_t kMaxPersistedLogBytes = 1024 * 1024;

class LogQueue {
 public:
  // |data_pref| names the list preference, |metadata_pref| the dictionary
  // of counts (none when empty). Both must be registered in |local_state|.
  LogQueue(std::unique_ptr<LogQueueMetrics> metrics, PrefService* local_state,
           const char* data_pref, const char* metadata_pref,
           const LogQueueLimits& limits, const std::string& signing_key);
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;
  ~LogQueue();

  // Compresses, hashes, signs and appends |log_data|. Nothing is persisted
  // yet. A log that cannot be compressed is dropped with an ERROR.
  void StoreLog(const std::string& log_data,
                std::optional<int32_t> samples_count);

  bool has_unsent_logs() const { return !list_.empty(); }
  bool has_staged_log() const { return staged_index_ >= 0; }
  size_t size() const { return list_.size(); }
  const UnsentLog& log_at(size_t index) const { return *list_[index]; }

  // The newest log becomes the staged one; there must be one.
  void StageNextLog();
  const std::string& staged_log() const;
  const std::string& staged_log_hash() const;
  const std::string& staged_log_signature() const;
  std::optional<int32_t> staged_samples_count() const;
  void DiscardStagedLog();
  // Counts the staged log's samples as sent.
  void MarkStagedLogAsSent();

  // Drops what the limits allow, then writes the list and its metadata to
  // the preferences.
  void TrimAndPersistUnsentLogs();
  // Reads the persisted list (its logs go before any stored in this run)
  // and records the metadata the previous run left.
  void LoadPersistedUnsentLogs();

  // Replaces GzipCompress, so that tests can make compression fail.
  using Compressor = bool (*)(std::string_view input, std::string* output);
  void set_compressor_for_testing(Compressor compressor) {
    compressor_ = compressor;
  }

 private:
  void TrimLogs();
  void WriteLogsToPrefList();
  void ReadLogsFromPrefList();
  void RecordMetadataMetrics();
  const UnsentLog& staged() const;

  const std::unique_ptr<LogQueueMetrics> metrics_;
  PrefService* const local_state_;
  const char* const data_pref_;
  const char* const metadata_pref_;
  const LogQueueLimits limits_;
  const std::string signing_key_;
  Compressor compressor_;

  // Oldest first.
  std::vector<std::unique_ptr<UnsentLog>> list_;
  int staged_index_ = -1;
  int32_t samples_sent_ = 0;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_LOG_QUEUE_H_
