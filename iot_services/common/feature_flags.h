// The process-wide table of feature values, each in an Observable.

#ifndef IOT_SERVICES_COMMON_FEATURE_FLAGS_H_
#define IOT_SERVICES_COMMON_FEATURE_FLAGS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/feature_list.h"
#include "base/values.h"
#include "service_base/observable.h"

namespace ondrel {

struct FeatureFlagValue {
  // A value not built from a definition: |origin| -1.
  FeatureFlagValue();
  explicit FeatureFlagValue(const base::Feature& feature);
  FeatureFlagValue(const FeatureFlagValue& other);
  FeatureFlagValue& operator=(const FeatureFlagValue& other);
  ~FeatureFlagValue();

  std::string name;
  // Whether the feature is on, after the switches.
  bool enabled = false;
  // 0 for a value built from a definition, -1 otherwise.
  int32_t origin = -1;
  // The definition's default state, as a boolean.
  base::Value value;
};

using FeatureValueTable =
    std::map<std::string, std::unique_ptr<Observable<FeatureFlagValue>>>;

// Built at the first call, from every definition of GetFeatures() and the
// feature list as it is then; never changed afterwards.
const FeatureValueTable& GetFeatureValues();

// A copy of |feature|'s current value. A feature missing from the program's
// list is logged and answered from its definition.
FeatureFlagValue GetFeatureValue(const base::Feature& feature);

}  // namespace ondrel

#endif  // IOT_SERVICES_COMMON_FEATURE_FLAGS_H_
