/*
 * Keeps closed logs in memory, oldest first, and copies them into a preference list on request.
 * StoreLog compresses a log and keeps it with a hash and signature of its uncompressed bytes; the
 * sender stages the newest one, reads it through the staged accessors, then marks and discards it.
 * Those steps change memory alone, so TrimAndPersistUnsentLogs has to follow for the preferences
 * to match. Staging is an index into the list, so code that inserts or removes entries before it
 * must adjust it.
 */
#include "components/metrics/log_queue.h"

#include <openssl/hmac.h>
#include <openssl/mem.h>
#include <openssl/sha.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "base/base64.h"
#include "base/check.h"
#include "base/logging.h"
#include "base/time/time.h"
#include "base/values.h"
#include "components/metrics/compression_utils.h"
#include "components/prefs/pref_service.h"
#include "components/prefs/scoped_user_pref_update.h"

namespace ondrel {
namespace {

constexpr char kLogDataKey[] = "data";
constexpr char kLogHashKey[] = "hash";
constexpr char kLogTimestampKey[] = "timestamp";
constexpr char kLogSignatureKey[] = "signature";
constexpr char kUnsentSamplesKey[] = "unsent_samples_count";
constexpr char kSentSamplesKey[] = "sent_samples_count";
constexpr char kPersistedSizeKey[] = "unsent_persisted_size_in_kb";

constexpr size_t kHashSize = SHA_DIGEST_LENGTH;
constexpr size_t kSignatureSize = 32;

// Returns the raw 20 digest bytes, not hex, so the result may hold zero bytes and has to be
// encoded before it goes into a preference.
std::string Sha1(const std::string& data) {
  std::string digest(kHashSize, '\0');
  SHA1(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
       reinterpret_cast<uint8_t*>(digest.data()));
  return digest;
}

// HMAC-SHA256 of |data| under |key|. The dock signs with the empty key, so
// this signature proves nothing about who made the log: anyone can compute
// it. It stays because the log's readers expect the field.
std::string HmacSha256(const std::string& key, const std::string& data) {
  // The copy of the key used for the computation is wiped afterwards.
  std::string key_copy = key;
  std::string signature(kSignatureSize, '\0');
  unsigned int length = 0;
  const bool ok =
      HMAC(EVP_sha256(), key_copy.data(), key_copy.size(),
           reinterpret_cast<const uint8_t*>(data.data()), data.size(),
           reinterpret_cast<uint8_t*>(signature.data()), &length) &&
      length == kSignatureSize;
  // Wiping comes before the CHECK so that a failed computation does not leave the copy behind
  // either. OPENSSL_cleanse is used because a compiler may remove a plain memset of a buffer that
  // is about to die.
  OPENSSL_cleanse(key_copy.data(), key_copy.size());
  CHECK(ok) << "HMAC-SHA256 failed";
  return signature;
}

// Preference integers are plain int, so 64-bit sums are pinned to its range instead of wrapping:
// 3000000000 becomes 2147483647.
int ClampToInt(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(
      value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// One persisted entry, or nothing (with the reason) when it is unusable.
std::unique_ptr<UnsentLog> DecodeEntry(const std::string& data,
                                       const std::string& hash,
                                       const std::string& timestamp,
                                       const std::string& signature,
                                       std::string* problem) {
  auto log = std::make_unique<UnsentLog>();
  if (!base::Base64Decode(data, &log->packed_data) ||
      !base::Base64Decode(hash, &log->hash) ||
      !base::Base64Decode(signature, &log->signature)) {
    *problem = "undecodable base64";
    return nullptr;
  }
  // An empty string is valid base64, so emptiness needs its own test. A log of exactly 1048576
  // bytes still passes; one byte more is refused.
  if (log->packed_data.empty() ||
      log->packed_data.size() > kMaxPersistedLogBytes) {
    *problem = "log of " + std::to_string(log->packed_data.size()) + " bytes";
    return nullptr;
  }
  if (log->hash.size() != kHashSize ||
      log->signature.size() != kSignatureSize) {
    *problem = "hash or signature of the wrong size";
    return nullptr;
  }
  log->timestamp = timestamp;
  return log;
}

}  // namespace

LogQueue::LogQueue(std::unique_ptr<LogQueueMetrics> metrics,
                   PrefService* local_state, const char* data_pref,
                   const char* metadata_pref, const LogQueueLimits& limits,
                   const std::string& signing_key)
    : metrics_(std::move(metrics)),
      local_state_(local_state),
      data_pref_(data_pref),
      metadata_pref_(metadata_pref),
      limits_(limits),
      signing_key_(signing_key),
      compressor_(&GzipCompress) {}

LogQueue::~LogQueue() = default;

void LogQueue::StoreLog(const std::string& log_data,
                        std::optional<int32_t> samples_count) {
  auto log = std::make_unique<UnsentLog>();
  // Compression comes first because it is the step that can fail; on failure the list and the
  // metrics are left untouched.
  if (!compressor_(log_data, &log->packed_data)) {
    // An entry with no data would be handed out as an empty log.
    LOG(ERROR) << "Dropping a usage log of " << log_data.size()
               << " bytes that could not be compressed";
    return;
  }
  metrics_->RecordCompressionRatio(log->packed_data.size(), log_data.size());
  log->hash = Sha1(log_data);
  log->signature = HmacSha256(signing_key_, log_data);
  log->timestamp = std::to_string(base::Time::Now().ToTimeT());
  log->samples_count = samples_count;
  // Appending keeps the oldest-first order and leaves the index of a log that is already staged
  // valid.
  list_.push_back(std::move(log));
}

// Picks the newest log, so fresh data goes out before a backlog. Logs stored afterwards land
// behind the staged one and do not replace it.
void LogQueue::StageNextLog() {
  CHECK(!list_.empty()) << "no log to stage";
  staged_index_ = static_cast<int>(list_.size()) - 1;
}

// The returned reference points at the heap object, so it survives growth of the list but not the
// discarding or trimming of that log.
const UnsentLog& LogQueue::staged() const {
  CHECK(has_staged_log());
  return *list_[staged_index_];
}

const std::string& LogQueue::staged_log() const { return staged().packed_data; }

const std::string& LogQueue::staged_log_hash() const { return staged().hash; }

const std::string& LogQueue::staged_log_signature() const {
  return staged().signature;
}

std::optional<int32_t> LogQueue::staged_samples_count() const {
  return staged().samples_count;
}

void LogQueue::DiscardStagedLog() {
  CHECK(has_staged_log());
  list_.erase(list_.begin() + staged_index_);
  staged_index_ = -1;
}

// Has to run before DiscardStagedLog, since it reads the staged entry. A log with an unknown count
// leaves the total as it was.
void LogQueue::MarkStagedLogAsSent() {
  if (std::optional<int32_t> count = staged().samples_count) {
    // Wraps like the histogram counters rather than overflowing.
    samples_sent_ = static_cast<int32_t>(static_cast<uint32_t>(samples_sent_) +
                                         static_cast<uint32_t>(*count));
  }
}

void LogQueue::TrimAndPersistUnsentLogs() {
  TrimLogs();
  WriteLogsToPrefList();
}

// Walks from newest to oldest and stops once both minimums are met. With keep_count 2, keep_bytes
// 100 and sizes 40, 70, 50, 30 (oldest first), 30 and 50 give two logs but 80 bytes, so 70 is kept
// as well; then both limits hold and the log of 40 is dropped.
void LogQueue::TrimLogs() {
  std::vector<std::unique_ptr<UnsentLog>> kept;
  size_t kept_bytes = 0;
  // How many were kept before the staged log; -1 while it is not kept.
  int kept_before_staged = -1;
  // Logs older than the ones kept when both limits were met.
  size_t too_old = 0;
  for (int i = static_cast<int>(list_.size()) - 1; i >= 0; --i) {
    if (kept_bytes >= limits_.keep_bytes && kept.size() >= limits_.keep_count) {
      too_old = static_cast<size_t>(i) + 1;
      break;
    }
    const size_t size = list_[i]->packed_data.size();
    // An oversized log counts towards neither minimum, and the walk goes on to older logs that may
    // still fit.
    if (limits_.max_log_size != 0 && size > limits_.max_log_size) {
      // Whatever the log held is lost: say so.
      LOG(ERROR) << "Dropping a usage log of " << size
                 << " compressed bytes from " << data_pref_ << ": at most "
                 << limits_.max_log_size << " are kept";
      metrics_->RecordDroppedLogSize(size);
      continue;
    }
    if (i == staged_index_) kept_before_staged = static_cast<int>(kept.size());
    kept_bytes += size;
    kept.push_back(std::move(list_[i]));
  }
  if (too_old > 0) {
    LOG(ERROR) << "Dropping the " << too_old << " oldest unsent usage logs of "
               << data_pref_ << ": the newest " << kept.size() << " ("
               << kept_bytes << " compressed bytes) are kept";
  }
  // Taken before list_ is replaced: entries moved into kept are null by now but still count in its
  // size. The difference covers both oversized and too old logs.
  const size_t dropped = list_.size() - kept.size();
  // The walk collected the newest first; reversing restores the oldest-first order that staging
  // and persisting rely on.
  std::reverse(kept.begin(), kept.end());
  list_ = std::move(kept);
  if (dropped > 0) metrics_->RecordDroppedLogsNum(static_cast<int>(dropped));
  // Positions are counted from the newest end, which dropping older logs does not shift. In the
  // example above, staging the log of 70 gives kept_before_staged 2, and with three logs left its
  // new index is 3 - 1 - 2 = 0.
  if (staged_index_ >= 0) {
    // A staged log that was dropped is no longer staged.
    staged_index_ = kept_before_staged < 0 ? -1
                                           : static_cast<int>(list_.size()) -
                                                 1 - kept_before_staged;
  }
}

void LogQueue::WriteLogsToPrefList() {
  int64_t unsent_samples = 0;
  size_t unsent_bytes = 0;
  {
    // The list is rebuilt from scratch, so logs sent or trimmed since the last write disappear
    // from it. The inner scope ends this update before the one for the metadata begins.
    ScopedListPrefUpdate update(local_state_, data_pref_);
    base::Value::List& list = update.Get();
    list.clear();
    for (const std::unique_ptr<UnsentLog>& log : list_) {
      base::Value::Dict entry;
      // Hash, signature and packed data are raw bytes, while preference strings must be text,
      // hence base64. The timestamp is already decimal text and is stored as it is.
      entry.Set(kLogHashKey, base::Base64Encode(log->hash));
      entry.Set(kLogSignatureKey, base::Base64Encode(log->signature));
      entry.Set(kLogDataKey, base::Base64Encode(log->packed_data));
      entry.Set(kLogTimestampKey, log->timestamp);
      list.Append(std::move(entry));
      if (log->samples_count) unsent_samples += *log->samples_count;
      unsent_bytes += log->packed_data.size();
    }
  }
  if (*metadata_pref_ == '\0') return;
  ScopedDictPrefUpdate update(local_state_, metadata_pref_);
  base::Value::Dict& metadata = update.Get();
  metadata.Set(kUnsentSamplesKey, ClampToInt(unsent_samples));
  metadata.Set(kSentSamplesKey, samples_sent_);
  // Rounds up to whole kilobytes: 0 bytes give 0, 1 to 1024 give 1, and 1025 give 2.
  metadata.Set(kPersistedSizeKey,
               ClampToInt(static_cast<int64_t>((unsent_bytes + 1023) / 1024)));
}

// Belongs before the first TrimAndPersistUnsentLogs, which would overwrite both the stored list
// and the counts that are reported here.
void LogQueue::LoadPersistedUnsentLogs() {
  ReadLogsFromPrefList();
  RecordMetadataMetrics();
}

void LogQueue::ReadLogsFromPrefList() {
  const base::Value::List* list = local_state_->GetList(data_pref_);
  if (!list || list->empty()) {
    metrics_->RecordReadStatus(LogQueueMetrics::ReadStatus::kListEmpty);
    return;
  }
  size_t first = 0;
  if (list->size() > kMaxPersistedLogs) {
    LOG(WARNING) << data_pref_ << " holds " << list->size()
                 << " logs; reading the newest " << kMaxPersistedLogs;
    // The list is oldest first, so skipping from the front keeps the newest: of 1003 entries,
    // reading starts at index 3.
    first = list->size() - kMaxPersistedLogs;
  }
  // Gathered apart from list_ so that a malformed entry met halfway can abandon the read without
  // leaving part of the logs in the queue.
  std::vector<std::unique_ptr<UnsentLog>> loaded;
  for (size_t i = first; i < list->size(); ++i) {
    const base::Value::Dict* entry = (*list)[i].GetIfDict();
    const std::string* data = entry ? entry->FindString(kLogDataKey) : nullptr;
    const std::string* hash = entry ? entry->FindString(kLogHashKey) : nullptr;
    const std::string* timestamp =
        entry ? entry->FindString(kLogTimestampKey) : nullptr;
    const std::string* signature =
        entry ? entry->FindString(kLogSignatureKey) : nullptr;
    if (!data || !hash || !timestamp || !signature) {
      // One malformed entry discards the whole persisted queue.
      LOG(WARNING) << data_pref_ << ": entry " << i
                   << " is not a log; every persisted log of it is dropped";
      metrics_->RecordReadStatus(LogQueueMetrics::ReadStatus::kCorruptEntry);
      return;
    }
    std::string problem;
    std::unique_ptr<UnsentLog> log =
        DecodeEntry(*data, *hash, *timestamp, *signature, &problem);
    // An entry with all four fields but unusable contents costs just itself, unlike one with a
    // missing field.
    if (!log) {
      LOG(WARNING) << data_pref_ << ": dropping entry " << i << " (" << problem
                   << ")";
      continue;
    }
    loaded.push_back(std::move(log));
  }
  // Persisted logs are older than any stored in this run.
  if (staged_index_ >= 0) staged_index_ += static_cast<int>(loaded.size());
  // Goes in front to keep the oldest-first order; the staged index was moved up by the same number
  // of entries, so it still names the same log.
  list_.insert(list_.begin(), std::make_move_iterator(loaded.begin()),
               std::make_move_iterator(loaded.end()));
  // Also reported when some entries, or even all of them, were dropped as unusable.
  metrics_->RecordReadStatus(LogQueueMetrics::ReadStatus::kSuccess);
}

void LogQueue::RecordMetadataMetrics() {
  if (*metadata_pref_ == '\0') return;
  const base::Value::Dict* metadata =
      local_state_->GetDictionary(metadata_pref_);
  if (!metadata) return;
  const std::optional<int> unsent = metadata->FindInt(kUnsentSamplesKey);
  const std::optional<int> sent = metadata->FindInt(kSentSamplesKey);
  const std::optional<int> size = metadata->FindInt(kPersistedSizeKey);
  // The three counts describe one moment, so a partial set is not reported.
  if (unsent && sent && size) {
    metrics_->RecordLastUnsentLogMetadataMetrics(*unsent, *sent, *size);
  }
}

}  // namespace ondrel
