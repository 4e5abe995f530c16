/*
 * Adds the client state to logs through three hooks. Dates and the current id are read from the
 * preferences at each FillSystemProfile call, while the reset flag, the old id and the starting id
 * are copies from construction. A reset at start-up is reported with the previous session, a clone
 * the detector reports during the run with the current one. The preferences and the detector are
 * held by bare pointer and must outlive the provider.
 */
#include "components/metrics/client_state_provider.h"

#include <cstdint>

#include "base/metrics/histogram_macros.h"
#include "base/time/time.h"
#include "components/metrics/client_state_manager.h"
#include "components/metrics/clone_detector.h"
#include "components/prefs/pref_service.h"
#include "protos/metrics/usage_metrics_log.pb.h"
#include "service_base/metrics_hashes.h"

namespace ondrel {
namespace {

// Dates go out rounded down to the hour.
int64_t RoundDownToHour(int64_t seconds) {
  // Integer division drops the remainder: 10799 gives 2, then 7200. An unset date of 0 stays 0.
  return seconds / base::kSecondsPerHour * base::kSecondsPerHour;
}

}  // namespace

ClientStateProvider::ClientStateProvider(PrefService* local_state,
                                         bool ids_reset,
                                         const std::string& old_client_id,
                                         const std::string& start_client_id,
                                         const CloneDetector* clone_detector)
    : local_state_(local_state),
      ids_reset_(ids_reset),
      old_client_id_(old_client_id),
      start_client_id_(start_client_id),
      clone_detector_(clone_detector) {}

ClientStateProvider::~ClientStateProvider() = default;

void ClientStateProvider::FillSystemProfile(
    metrics::SystemProfileProto* profile) {
  profile->set_reporting_enabled_date(RoundDownToHour(
      local_state_->GetInt64(kMetricsReportingEnabledTimestampPref)));
  profile->set_install_date(
      RoundDownToHour(local_state_->GetInt64(kInstallDatePref)));
  const std::string client_id = local_state_->GetString(kMetricsClientIdPref);
  // Without the first test, a run with neither a stored nor a starting id would compare two empty
  // strings and report an initial id.
  profile->set_client_id_is_initial(!client_id.empty() &&
                                    client_id == start_client_id_);
}

void ClientStateProvider::AddPreviousSessionData(
    metrics::GlentUserMetricsExtension* log) {
  if (!ids_reset_) return;
  UMA_STABILITY_HISTOGRAM_BOOLEAN("KPX.IsClonedInstall", true);
  // The previous run's log keeps the identity it was recorded under.
  if (!old_client_id_.empty()) {
    // Overwrites the id already in the log; with no old id known, that one stays.
    log->set_client_id(HashMetricName(old_client_id_));
  }
}

void ClientStateProvider::AddCurrentSessionData(
    metrics::GlentUserMetricsExtension* log) {
  if (clone_detector_->ClonedInstallDetectedInCurrentSession()) {
    UMA_STABILITY_HISTOGRAM_BOOLEAN("KPX.IsClonedInstall", true);
  }
}

}  // namespace ondrel
