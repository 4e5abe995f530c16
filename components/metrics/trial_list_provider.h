// Writes the process's active trials, then the registry's extra trial
// groups, into the profile of each log.

#ifndef COMPONENTS_METRICS_TRIAL_LIST_PROVIDER_H_
#define COMPONENTS_METRICS_TRIAL_LIST_PROVIDER_H_

#include <string>
#include <vector>

#include "base/time/time.h"
#include "components/metrics/extra_trial_registry.h"
#include "components/metrics/metrics_provider.h"

namespace ondrel {

class TrialListProvider : public MetricsProvider {
 public:
  // |suffix| is appended to trial and group names before hashing.
  TrialListProvider(const ExtraTrialRegistry* registry,
                    const std::string& suffix);
  ~TrialListProvider() override;

  // MetricsProvider:
  void FillSystemProfileAt(base::TimeTicks log_created,
                           metrics::SystemProfileProto* profile) override;
  void AddCurrentSessionData(metrics::GlentUserMetricsExtension* log) override;

  // The active field trials of the process as (name hash, group hash).
  // The dock runs no field trials, so there are none.
  virtual void ListTrialIds(std::vector<TrialIds>* trial_ids) const;

 private:
  void WriteTrials(metrics::SystemProfileProto* profile);

  const ExtraTrialRegistry* const registry_;
  const std::string suffix_;
  base::TimeTicks log_created_;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_TRIAL_LIST_PROVIDER_H_
