// Launch, crash and incomplete-session counts kept in preferences between
// logs: counted as they happen, written into the next closed log (the
// previous-session log for what the last run left) and reset.

#ifndef COMPONENTS_METRICS_STABILITY_COUNT_PROVIDER_H_
#define COMPONENTS_METRICS_STABILITY_COUNT_PROVIDER_H_

#include "components/metrics/metrics_provider.h"

class PrefRegistry;
class PrefService;

namespace ondrel {

inline constexpr char kStabilityCrashCountPref[] =
    "user_experience_metrics.stability.crash_count";
inline constexpr char kStabilityIncompleteSessionEndCountPref[] =
    "user_experience_metrics.stability.incomplete_session_end_count";
inline constexpr char kStabilitySessionEndCompletedPref[] =
    "user_experience_metrics.stability.session_end_completed";
inline constexpr char kStabilityLaunchCountPref[] =
    "user_experience_metrics.stability.launch_count";
inline constexpr char kStabilityFileMetricsUnsentFilesCountPref[] =
    "user_experience_metrics.stability.file_metrics_unsent_files_count";
inline constexpr char kStabilityFileMetricsUnsentSamplesCountPref[] =
    "user_experience_metrics.stability.file_metrics_unsent_samples_count";

class StabilityCountProvider : public MetricsProvider {
 public:
  // What "Stability.Counts2" records.
  enum class StabilityEventKind {
    kLaunch = 15,
    kBrowserCrash = 16,
    kUncleanEnd = 17,
  };

  explicit StabilityCountProvider(PrefService* local_state);
  ~StabilityCountProvider() override;

  static void RegisterPrefs(PrefRegistry* registry);

  // MetricsProvider:
  // Moves each non-zero count into the profile and resets it.
  void AddStabilityCounts(metrics::SystemProfileProto* profile) override;
  void ClearSavedStability() override;

  void CountLaunch();
  void CountCrash();
  // Counts an incomplete session when the last one did not mark its end.
  void CheckPreviousSessionEnded();
  void MarkSessionEnded(bool ended);

 private:
  void Increment(const char* pref);
  void RecordStabilityEvent(StabilityEventKind kind);

  PrefService* const local_state_;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_STABILITY_COUNT_PROVIDER_H_
