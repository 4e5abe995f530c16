/*
 * Keeps one group per trial with its start time; RegisterGroup updates that list and
 * GroupsStartedBy filters it by time. The allow-list answer is settled at construction and affects
 * neither.
 */
#include "components/metrics/extra_trial_registry.h"

namespace ondrel {

const base::Feature kExternalExperimentAllowlist{
    "ExternalExperimentAllowlist", base::FEATURE_ENABLED_BY_DEFAULT};

ExtraTrialRegistry::ExtraTrialRegistry(bool client_allows_external)
    : allowlist_enabled_(
          client_allows_external &&
          base::FeatureList::IsEnabled(kExternalExperimentAllowlist)) {}

ExtraTrialRegistry::~ExtraTrialRegistry() = default;

void ExtraTrialRegistry::RegisterGroup(TrialIds ids, base::TimeTicks start) {
  for (Group& group : groups_) {
    // Only the trial id is compared: {5, 1} followed by {5, 2} leaves {5, 2} at the old position.
    if (group.ids.first == ids.first) {
      group = {ids, start};
      return;
    }
  }
  groups_.push_back({ids, start});
}

std::vector<TrialIds> ExtraTrialRegistry::GroupsStartedBy(
    base::TimeTicks time) const {
  std::vector<TrialIds> started;
  for (const Group& group : groups_) {
    if (group.start <= time) started.push_back(group.ids);
  }
  return started;
}

}  // namespace ondrel
