/*
 * Answers both consent questions from the single IsReportingEnabled rule; the process switch can
 * hold reports back but leaves consent itself unchanged.
 */
#include "components/metrics/iot_metrics_service_client.h"

#include "base/command_line.h"

namespace ondrel {

bool IotMetricsServiceClient::IsConsentGiven() { return IsReportingEnabled(); }

bool IotMetricsServiceClient::IsReportingAllowed() {
  const bool forced_trials =
      base::CommandLine::ForCurrentProcessOrEmpty().HasSwitch(
          kForceFieldTrialsSwitch);
  return IsConsentGiven() && !forced_trials;
}

}  // namespace ondrel
