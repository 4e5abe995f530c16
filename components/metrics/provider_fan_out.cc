/*
 * Passes the metrics hooks on to a list of owned providers, one after another on the caller's
 * thread. Most hooks are plain loops; InitAsync joins the providers' completions into one
 * callback, HasStabilityData merges their answers, and HasSeparateData asks no one.
 */
#include "components/metrics/provider_fan_out.h"

#include <utility>

#include "base/barrier_closure.h"

namespace ondrel {

ProviderFanOut::ProviderFanOut() = default;
ProviderFanOut::~ProviderFanOut() = default;

void ProviderFanOut::RegisterProvider(
    std::unique_ptr<MetricsProvider> provider) {
  // Takes ownership. Earlier hooks are not replayed, so a provider added after Init() misses that
  // call.
  providers_.push_back(std::move(provider));
}

void ProviderFanOut::Init() {
  for (auto& provider : providers_) provider->Init();
}

void ProviderFanOut::InitAsync(base::OnceClosure done) {
  // The barrier runs done after as many calls as there are providers, so each must run its copy
  // exactly once. With no providers, done runs at once.
  base::RepeatingClosure barrier =
      base::BarrierClosure(providers_.size(), std::move(done));
  for (auto& provider : providers_) provider->InitAsync(barrier);
}

void ProviderFanOut::OnNewLog() {
  for (auto& provider : providers_) provider->OnNewLog();
}

void ProviderFanOut::OnRecordingStarted() {
  for (auto& provider : providers_) provider->OnRecordingStarted();
}

void ProviderFanOut::OnRecordingStopped() {
  for (auto& provider : providers_) provider->OnRecordingStopped();
}

void ProviderFanOut::OnClientIdsCleared() {
  for (auto& provider : providers_) provider->OnClientIdsCleared();
}

void ProviderFanOut::OnBackground() {
  for (auto& provider : providers_) provider->OnBackground();
}

bool ProviderFanOut::HasSeparateData() { return false; }

void ProviderFanOut::FillSystemProfileAt(base::TimeTicks log_created,
                                         metrics::SystemProfileProto* profile) {
  // All providers write to the same profile, so a later one sees, and can overwrite, what earlier
  // ones set.
  for (auto& provider : providers_) {
    provider->FillSystemProfileAt(log_created, profile);
  }
}

bool ProviderFanOut::HasStabilityData() {
  bool any = false;
  // Every provider is asked: some count what they find while answering.
  for (auto& provider : providers_) {
    // The call is the condition itself; writing any || provider->HasStabilityData() would stop
    // asking after the first yes.
    if (provider->HasStabilityData()) any = true;
  }
  return any;
}

void ProviderFanOut::AddPreviousSessionData(
    metrics::GlentUserMetricsExtension* log) {
  for (auto& provider : providers_) provider->AddPreviousSessionData(log);
}

void ProviderFanOut::AddCurrentSessionData(
    metrics::GlentUserMetricsExtension* log) {
  for (auto& provider : providers_) provider->AddCurrentSessionData(log);
}

void ProviderFanOut::ClearSavedStability() {
  for (auto& provider : providers_) provider->ClearSavedStability();
}

void ProviderFanOut::AddHistograms(base::HistogramSnapshotManager* snapshots) {
  for (auto& provider : providers_) provider->AddHistograms(snapshots);
}

void ProviderFanOut::AddInitialHistograms(
    base::HistogramSnapshotManager* snapshots) {
  for (auto& provider : providers_) provider->AddInitialHistograms(snapshots);
}

}  // namespace ondrel
