// The metrics service's current log and the one paused while another log
// (a previous-session or independent one) is built and stored.

#ifndef COMPONENTS_METRICS_USAGE_LOG_MANAGER_H_
#define COMPONENTS_METRICS_USAGE_LOG_MANAGER_H_

#include <memory>

#include "components/metrics/usage_log.h"

namespace ondrel {

class PendingLogStore;

class UsageLogManager {
 public:
  UsageLogManager();
  UsageLogManager(const UsageLogManager&) = delete;
  UsageLogManager& operator=(const UsageLogManager&) = delete;
  ~UsageLogManager();

  UsageLog* current_log() { return current_.get(); }
  void BeginLog(std::unique_ptr<UsageLog> log);
  void PauseCurrentLog();
  void ResumePausedLog();
  // Closes and serialises the current log into |store| (unless it
  // serialises to nothing); the current slot is then empty.
  void FinishCurrentLog(PendingLogStore* store);

 private:
  std::unique_ptr<UsageLog> current_;
  std::unique_ptr<UsageLog> paused_;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_USAGE_LOG_MANAGER_H_
