// The clean-exit beacon: written false while the process runs and true by
// an orderly shutdown, so that the next start can tell whether the previous
// run ended cleanly. It also keeps the crash streak.

#ifndef COMPONENTS_METRICS_SHUTDOWN_MARKER_H_
#define COMPONENTS_METRICS_SHUTDOWN_MARKER_H_

#include <string>

#include "base/time/time.h"

class PrefRegistry;
class PrefService;

namespace ondrel {

inline constexpr char kStabilityExitedCleanlyPref[] =
    "user_experience_metrics.stability.exited_cleanly";
inline constexpr char kStabilityLastLiveTimestampPref[] =
    "user_experience_metrics.stability.browser_last_live_timestamp";
inline constexpr char kVariationsCrashStreakPref[] = "variations_crash_streak";

class ShutdownMarker {
 public:
  // Reads the beacon the previous run left, and counts one more crash in
  // the streak when it did not exit cleanly.
  ShutdownMarker(PrefService* local_state, const std::string& backup_key);
  ShutdownMarker(const ShutdownMarker&) = delete;
  ShutdownMarker& operator=(const ShutdownMarker&) = delete;
  ~ShutdownMarker();

  static void RegisterPrefs(PrefRegistry* registry);

  // Records that the process is alive now and whether it has shut down
  // cleanly.
  void WriteMarker(bool exited_cleanly);

  // As read at start-up.
  bool previous_clean() const { return previous_clean_; }
  base::Time last_live_timestamp() const { return last_live_timestamp_; }

 private:
  PrefService* const local_state_;
  const bool previous_clean_;
  const base::Time last_live_timestamp_;
  const std::string backup_key_;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_SHUTDOWN_MARKER_H_
