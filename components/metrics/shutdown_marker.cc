/*
 * Reads the previous run's exit flag and last-live time once, in the constructor, and keeps them
 * as constants, so WriteMarker can change the preferences without changing what the accessors
 * answer. The object must therefore be constructed before this run writes its first marker, or it
 * would read its own.
 */
#include "components/metrics/shutdown_marker.h"

#include <algorithm>
#include <limits>

#include "base/metrics/histogram_functions.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"

namespace ondrel {

ShutdownMarker::ShutdownMarker(PrefService* local_state,
                               const std::string& backup_key)
    : local_state_(local_state),
      previous_clean_(local_state->GetBoolean(kStabilityExitedCleanlyPref)),
      last_live_timestamp_(
          local_state->GetTime(kStabilityLastLiveTimestampPref)),
      backup_key_(backup_key) {
  int streak = local_state_->GetInteger(kVariationsCrashStreakPref);
  // The streak comes from the preference file: saturate, never overflow.
  if (!previous_clean_ && streak < std::numeric_limits<int>::max()) {
    ++streak;
    local_state_->SetInteger(kVariationsCrashStreakPref, streak);
  }
  // Only the sample is limited: a streak of 250 reports 100 but stays 250 in the preference, and a
  // negative one from the file reports 0.
  base::UmaHistogramSparse("Variations.SafeMode.Streak.Crashes",
                           std::clamp(streak, 0, 100));
}

ShutdownMarker::~ShutdownMarker() = default;

// static
void ShutdownMarker::RegisterPrefs(PrefRegistry* registry) {
  // True by default, so a first run that finds no marker does not count a crash.
  registry->RegisterBoolean(kStabilityExitedCleanlyPref, true);
  registry->RegisterTime(kStabilityLastLiveTimestampPref, base::Time(),
                         PrefRegistry::kLossyPrefFlag);
  registry->RegisterInteger(kVariationsCrashStreakPref, 0);
}

void ShutdownMarker::WriteMarker(bool exited_cleanly) {
  local_state_->SetTime(kStabilityLastLiveTimestampPref, base::Time::Now());
  local_state_->SetBoolean(kStabilityExitedCleanlyPref, exited_cleanly);
}

}  // namespace ondrel
