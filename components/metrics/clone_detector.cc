/*
 * Reads a reset request from the preferences and keeps the answer in memory for later calls.
 */
#include "components/metrics/clone_detector.h"

#include "components/prefs/pref_service.h"

namespace ondrel {

CloneDetector::CloneDetector(bool reset_ids_on_clone)
    : reset_ids_on_clone_(reset_ids_on_clone) {}

CloneDetector::~CloneDetector() = default;

bool CloneDetector::ShouldResetClientIds(PrefService* local_state) {
  if (should_reset_) return true;
  if (local_state->HasNonDefaultValue(kMetricsResetIdsPref)) {
    should_reset_ = local_state->GetBoolean(kMetricsResetIdsPref);
    // Cleared once read, so the request does not reset the ids again at the next start.
    local_state->ClearPref(kMetricsResetIdsPref);
  }
  return should_reset_;
}

}  // namespace ondrel
