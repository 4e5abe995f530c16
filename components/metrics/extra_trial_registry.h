// Trial groups that the process reports beside its field trials (synthetic
// trials). Nothing on the dock registers one; the registry exists for the
// trial provider.

#ifndef COMPONENTS_METRICS_EXTRA_TRIAL_REGISTRY_H_
#define COMPONENTS_METRICS_EXTRA_TRIAL_REGISTRY_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "base/feature_list.h"
#include "base/time/time.h"

namespace ondrel {

// Lets trials of other parties be reported when the client allows it.
extern const base::Feature kExternalExperimentAllowlist;

// A trial's name id and group id: 32-bit name hashes.
using TrialIds = std::pair<uint32_t, uint32_t>;

class ExtraTrialRegistry {
 public:
  // |client_allows_external| is the client's allow-list answer.
  explicit ExtraTrialRegistry(bool client_allows_external);
  ExtraTrialRegistry(const ExtraTrialRegistry&) = delete;
  ExtraTrialRegistry& operator=(const ExtraTrialRegistry&) = delete;
  ~ExtraTrialRegistry();

  bool allowlist_enabled() const { return allowlist_enabled_; }

  // Adds the group, or moves its trial to it from |start|.
  void RegisterGroup(TrialIds ids, base::TimeTicks start);
  // The groups that had started by |time|, in registration order.
  std::vector<TrialIds> GroupsStartedBy(base::TimeTicks time) const;

 private:
  struct Group {
    TrialIds ids;
    base::TimeTicks start;
  };

  const bool allowlist_enabled_;
  std::vector<Group> groups_;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_EXTRA_TRIAL_REGISTRY_H_
