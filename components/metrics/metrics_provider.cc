/*
 * Gives the provider hooks their default bodies, so that a provider overrides just those it cares
 * about. Some defaults do pass work on: the dated profile hook leads to FillSystemProfile, and
 * both session-data hooks lead to AddStabilityCounts.
 */
#include "components/metrics/metrics_provider.h"

#include <utility>

#include "protos/metrics/usage_metrics_log.pb.h"

namespace ondrel {

void MetricsProvider::Init() {}

// |done| runs before this returns, so a caller has to be ready for completion during the call
// itself.
void MetricsProvider::InitAsync(base::OnceClosure done) {
  std::move(done).Run();
}

void MetricsProvider::OnNewLog() {}
void MetricsProvider::OnRecordingStarted() {}
void MetricsProvider::OnRecordingStopped() {}
void MetricsProvider::OnClientIdsCleared() {}
void MetricsProvider::OnBackground() {}
bool MetricsProvider::HasSeparateData() { return false; }

// A provider that reports separate data needs its own version: this one drops |done| without
// running it.
void MetricsProvider::FillSeparateLog(
    base::OnceCallback<void(bool)> done,
    metrics::GlentUserMetricsExtension* log,
    base::HistogramSnapshotManager* snapshots) {}

void MetricsProvider::FillSystemProfile(metrics::SystemProfileProto* profile) {}

void MetricsProvider::FillSystemProfileAt(
    base::TimeTicks log_created, metrics::SystemProfileProto* profile) {
  FillSystemProfile(profile);
}

bool MetricsProvider::HasStabilityData() { return false; }

// An override replaces the forwarding too, so AddStabilityCounts is then reached only if the
// override calls it.
void MetricsProvider::AddPreviousSessionData(
    metrics::GlentUserMetricsExtension* log) {
  AddStabilityCounts(log->mutable_system_profile());
}

void MetricsProvider::AddCurrentSessionData(
    metrics::GlentUserMetricsExtension* log) {
  AddStabilityCounts(log->mutable_system_profile());
}

void MetricsProvider::AddStabilityCounts(metrics::SystemProfileProto* profile) {
}
void MetricsProvider::ClearSavedStability() {}
void MetricsProvider::AddHistograms(base::HistogramSnapshotManager* snapshots) {
}
void MetricsProvider::AddInitialHistograms(
    base::HistogramSnapshotManager* snapshots) {}

}  // namespace ondrel
