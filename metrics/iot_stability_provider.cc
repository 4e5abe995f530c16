/*
 * Moves the device's stability counters from preferences into a system profile, and turns a crash
 * report from another program into a sign of activity for the metrics service. The two paths are
 * independent: a reported crash changes no counter. RegisterPrefs has to run on the registry
 * before the counters are read.
 */
#include "metrics/iot_stability_provider.h"

#include "base/logging.h"
#include "components/metrics/metrics_service.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"
#include "metrics/metrics_pref_names.h"
#include "protos/metrics/system_profile.pb.h"

namespace ondrel {

IotStabilityProvider::IotStabilityProvider(MetricsService* service,
                                           PrefService* prefs)
    : service_(service), prefs_(prefs) {}

IotStabilityProvider::~IotStabilityProvider() = default;

// static
void IotStabilityProvider::RegisterPrefs(PrefRegistry* registry) {
  registry->RegisterInteger(kRendererCrashCountPref, 0);
  registry->RegisterInteger(kRendererFailedLaunchCountPref, 0);
  registry->RegisterInteger(kRendererHangCountPref, 0);
  registry->RegisterInteger(kChildProcessCrashCountPref, 0);
}

void IotStabilityProvider::AddStabilityCounts(
    metrics::SystemProfileProto* profile) {
  using Stability = metrics::SystemProfileProto::Stability;
  // Pairs each preference with the setter of its profile field. The child process counter is
  // registered but has no row, so its value is neither reported nor reset.
  static constexpr struct {
    const char* pref;
    void (Stability::*set)(int32_t);
  } kCounters[] = {
      {kRendererCrashCountPref, &Stability::set_renderer_crash_count},
      {kRendererFailedLaunchCountPref,
       &Stability::set_renderer_failed_launch_count},
      {kRendererHangCountPref, &Stability::set_renderer_hang_count},
  };
  for (const auto& counter : kCounters) {
    const int value = prefs_->GetInteger(counter.pref);
    // Skipped before mutable_stability() is called, since that call alone would create the message
    // in the profile.
    if (value == 0)
      continue;
    (profile->mutable_stability()->*counter.set)(value);
    // Reset as soon as it is copied, so a count of 3 goes into one profile and the next starts
    // from 0.
    prefs_->SetInteger(counter.pref, 0);
  }
}

void IotStabilityProvider::RecordCrash(const std::string& kind) {
  // The kinds ("user", "kernel", "uncleanshutdown") are not counted
  // apart: nothing would report such counters. The text comes from
  // another program, so it only reaches a verbose line.
  VLOG(1) << "Crash reported: " << kind;
  if (service_->recording_active())
    service_->SetIdle(false);
}

}  // namespace ondrel
