// The two queues of closed logs: previous-session logs (sent first) and the
// logs of this run, with their persisted lists.

#ifndef COMPONENTS_METRICS_PENDING_LOG_STORE_H_
#define COMPONENTS_METRICS_PENDING_LOG_STORE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "components/metrics/log_kind.h"
#include "components/metrics/log_queue.h"
#include "components/metrics/log_store.h"
#include "components/metrics/metrics_service_client.h"

class PrefRegistry;
class PrefService;

namespace ondrel {

inline constexpr char kInitialLogsPref[] =
    "user_experience_metrics.initial_logs2";
inline constexpr char kOngoingLogsPref[] =
    "user_experience_metrics.ongoing_logs2";
inline constexpr char kInitialLogsMetadataPref[] =
    "user_experience_metrics.unsent_log_metadata.initial_logs";
inline constexpr char kOngoingLogsMetadataPref[] =
    "user_experience_metrics.unsent_log_metadata.ongoing_logs";

class PendingLogStore : public LogStore {
 public:
  PendingLogStore(PrefService* local_state, const StorageLimits& limits,
                  const std::string& signing_key);
  PendingLogStore(const PendingLogStore&) = delete;
  PendingLogStore& operator=(const PendingLogStore&) = delete;
  ~PendingLogStore() override;

  static void RegisterPrefs(PrefRegistry* registry);

  // Previous-session logs go to the initial queue, the others to the
  // ongoing one.
  void StoreLog(const std::string& log_data, LogKind kind,
                std::optional<int32_t> samples_count);

  // LogStore:
  bool has_unsent_logs() const override;
  bool has_staged_log() const override;
  const std::string& staged_log() const override;
  const std::string& staged_log_hash() const override;
  const std::string& staged_log_signature() const override;
  void StageNextLog() override;
  void DiscardStagedLog() override;
  void MarkStagedLogAsSent() override;
  // Does nothing until the persisted logs were loaded, so that logs closed
  // before the load never overwrite the lists.
  void TrimAndPersistUnsentLogs() override;
  void LoadPersistedUnsentLogs() override;

  const LogQueue& initial_queue() const { return initial_; }
  const LogQueue& ongoing_queue() const { return ongoing_; }

 private:
  // The queue holding the staged log: the initial one first.
  const LogQueue& staged_queue() const;
  LogQueue& staged_queue();

  LogQueue initial_;
  LogQueue ongoing_;
  bool loaded_ = false;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_PENDING_LOG_STORE_H_
