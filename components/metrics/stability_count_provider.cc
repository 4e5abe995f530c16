/*
 * Keeps launch, crash and incomplete-session counts in preferences, where they survive a restart,
 * and hands them over once. Counting an event adds to its preference and records stability
 * histogram samples at the same time; AddStabilityCounts later moves the counts into a profile and
 * zeroes them, and ClearSavedStability drops them unreported. CheckPreviousSessionEnded relies on
 * the flag the last run left, so it must come before MarkSessionEnded is used for the current run.
 */
#include "components/metrics/stability_count_provider.h"

#include <limits>

#include "base/metrics/histogram.h"
#include "base/metrics/histogram_macros.h"
#include "base/metrics/sparse_histogram.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"
#include "protos/metrics/system_profile.pb.h"

namespace ondrel {
namespace {

// Exclusive upper bound of the "Stability.Counts2" samples; a new event kind must stay below it.
// The kinds in use are 15 to 17.
constexpr int kStabilityEventKinds = 32;

// The count in |pref| if it is not zero, which is then reset.
bool TakeCount(PrefService* prefs, const char* pref, int* count) {
  *count = prefs->GetInteger(pref);
  if (*count == 0) return false;
  prefs->SetInteger(pref, 0);
  return true;
}

// Records a stored value of |pref| and clears it.
void RecordAndClear(PrefService* prefs, const char* pref, const char* histogram,
                    int minimum, int maximum) {
  if (!prefs->HasNonDefaultValue(pref)) return;
  // The name differs between calls, so the histogram is looked up each time. The UMA macros cache
  // one histogram per call site and would put both names' samples into the first.
  base::Histogram::FactoryGet(histogram, minimum, maximum, 50,
                              base::HistogramBase::kUmaStabilityHistogramFlag)
      ->Add(prefs->GetInteger(pref));
  // Cleared after recording, so that the next log does not report the same value again.
  prefs->ClearPref(pref);
}

}  // namespace

StabilityCountProvider::StabilityCountProvider(PrefService* local_state)
    : local_state_(local_state) {}

StabilityCountProvider::~StabilityCountProvider() = default;

// static
void StabilityCountProvider::RegisterPrefs(PrefRegistry* registry) {
  registry->RegisterInteger(kStabilityCrashCountPref, 0);
  registry->RegisterInteger(kStabilityIncompleteSessionEndCountPref, 0);
  // True by default: a first run has no earlier session to count as incomplete.
  registry->RegisterBoolean(kStabilitySessionEndCompletedPref, true);
  registry->RegisterInteger(kStabilityLaunchCountPref, 0);
  registry->RegisterInteger(kStabilityFileMetricsUnsentFilesCountPref, 0);
  registry->RegisterInteger(kStabilityFileMetricsUnsentSamplesCountPref, 0);
}

void StabilityCountProvider::AddStabilityCounts(
    metrics::SystemProfileProto* profile) {
  int count = 0;
  // The stability message is created only inside these branches, so three zero counts add no empty
  // message to the profile.
  if (TakeCount(local_state_, kStabilityLaunchCountPref, &count)) {
    profile->mutable_stability()->set_launch_count(count);
  }
  if (TakeCount(local_state_, kStabilityCrashCountPref, &count)) {
    profile->mutable_stability()->set_crash_count(count);
  }
  if (TakeCount(local_state_, kStabilityIncompleteSessionEndCountPref,
                &count)) {
    profile->mutable_stability()->set_incomplete_session_end_count(count);
  }
  // The two file counts go into histograms instead of profile fields, and |profile| plays no part
  // in them.
  RecordAndClear(
      local_state_, kStabilityFileMetricsUnsentFilesCountPref,
      "Stability.Internals.FileMetricsProvider.BrowserMetrics.UnsentFilesCount",
      1, 100);
  RecordAndClear(local_state_, kStabilityFileMetricsUnsentSamplesCountPref,
                 "Stability.Internals.FileMetricsProvider.BrowserMetrics."
                 "UnsentSamplesCount",
                 0, 1000000);
}

void StabilityCountProvider::ClearSavedStability() {
  local_state_->SetInteger(kStabilityCrashCountPref, 0);
  local_state_->SetInteger(kStabilityIncompleteSessionEndCountPref, 0);
  local_state_->SetInteger(kStabilityLaunchCountPref, 0);
  local_state_->SetBoolean(kStabilitySessionEndCompletedPref, true);
  local_state_->ClearPref(kStabilityFileMetricsUnsentFilesCountPref);
  local_state_->ClearPref(kStabilityFileMetricsUnsentSamplesCountPref);
}

void StabilityCountProvider::CountLaunch() {
  Increment(kStabilityLaunchCountPref);
  RecordStabilityEvent(StabilityEventKind::kLaunch);
}

void StabilityCountProvider::CountCrash() {
  Increment(kStabilityCrashCountPref);
  RecordStabilityEvent(StabilityEventKind::kBrowserCrash);
}

void StabilityCountProvider::CheckPreviousSessionEnded() {
  // True means that the last session marked its end, or that its missing end has already been
  // counted.
  if (local_state_->GetBoolean(kStabilitySessionEndCompletedPref)) return;
  Increment(kStabilityIncompleteSessionEndCountPref);
  RecordStabilityEvent(StabilityEventKind::kUncleanEnd);
  // Sets the flag back, so that a second call does not count the same session again.
  MarkSessionEnded(true);
}

void StabilityCountProvider::MarkSessionEnded(bool ended) {
  local_state_->SetBoolean(kStabilitySessionEndCompletedPref, ended);
}

void StabilityCountProvider::Increment(const char* pref) {
  // The count comes from the preference file: it saturates instead of
  // overflowing.
  const int count = local_state_->GetInteger(pref);
  if (count < std::numeric_limits<int>::max()) {
    local_state_->SetInteger(pref, count + 1);
  }
}

void StabilityCountProvider::RecordStabilityEvent(StabilityEventKind kind) {
  const int sample = static_cast<int>(kind);
  UMA_STABILITY_HISTOGRAM_ENUMERATION("Stability.Counts2", sample,
                                      kStabilityEventKinds);
  // The same sample also goes into a sparse histogram, which has no fixed range and so does not
  // depend on kStabilityEventKinds.
  base::SparseHistogram::FactoryGet(
      "Stability.Experimental.Counts2",
      base::HistogramBase::kUmaStabilityHistogramFlag)
      ->Add(sample);
  if (kind == StabilityEventKind::kBrowserCrash) {
    UMA_STABILITY_HISTOGRAM_BOOLEAN("Stability.Experimental.BrowserCrash",
                                    true);
  }
}

}  // namespace ondrel
