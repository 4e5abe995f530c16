/*
 * Collects trial ids from ListTrialIds and then from the registry, and writes them into a log's
 * profile. FillSystemProfileAt keeps the log's creation time, which AddCurrentSessionData reuses
 * because it is given none, so the fill must come first.
 */
#include "components/metrics/trial_list_provider.h"

#include "protos/metrics/usage_metrics_log.pb.h"

namespace ondrel {

TrialListProvider::TrialListProvider(const ExtraTrialRegistry* registry,
                                     const std::string& suffix)
    : registry_(registry), suffix_(suffix) {}

TrialListProvider::~TrialListProvider() = default;

void TrialListProvider::FillSystemProfileAt(
    base::TimeTicks log_created, metrics::SystemProfileProto* profile) {
  log_created_ = log_created;
  // The dock has no variations seed, so no seed version goes into text_28.
  WriteTrials(profile);
}

void TrialListProvider::AddCurrentSessionData(
    metrics::GlentUserMetricsExtension* log) {
  WriteTrials(log->mutable_system_profile());
}

void TrialListProvider::ListTrialIds(std::vector<TrialIds>* trial_ids) const {}

void TrialListProvider::WriteTrials(metrics::SystemProfileProto* profile) {
  std::vector<TrialIds> ids;
  ListTrialIds(&ids);
  for (const TrialIds& group : registry_->GroupsStartedBy(log_created_)) {
    ids.push_back(group);
  }
  // The list is written more than once for the same log; clearing makes the later write replace
  // the earlier one instead of repeating its entries.
  profile->clear_trials();
  for (const TrialIds& trial : ids) {
    metrics::SystemProfileProto::FieldTrial* entry = profile->add_trials();
    entry->set_trial_id(trial.first);
    entry->set_arm_id(trial.second);
  }
}

}  // namespace ondrel
