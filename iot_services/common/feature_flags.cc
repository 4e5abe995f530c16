/*
 * Turns feature definitions into values that pair the effective state with the default, and keeps
 * one observable value per feature name. GetFeatureValue looks a feature up in the table that
 * GetFeatureValues builds on first use, so a feature list installed after that no longer affects
 * the entries.
 */
#include "iot_services/common/feature_flags.h"

#include "base/logging.h"
#include "iot_services/common/feature_registry.h"

namespace ondrel {

FeatureFlagValue::FeatureFlagValue() = default;

// Members initialise in declaration order, so the value captures the default before the body
// replaces the enabled flag with the feature list's answer. An on-by-default feature switched off
// ends with enabled false and value true.
FeatureFlagValue::FeatureFlagValue(const base::Feature& feature)
    : name(feature.name),
      enabled(feature.default_state == base::FEATURE_ENABLED_BY_DEFAULT),
      origin(0),
      value(enabled) {
  enabled = base::FeatureList::IsEnabled(feature);
}

// base::Value can't be copied implicitly, hence the handwritten copy operations with Clone.
FeatureFlagValue::FeatureFlagValue(const FeatureFlagValue& other)
    : name(other.name),
      enabled(other.enabled),
      origin(other.origin),
      value(other.value.Clone()) {}

FeatureFlagValue& FeatureFlagValue::operator=(const FeatureFlagValue& other) {
  name = other.name;
  enabled = other.enabled;
  origin = other.origin;
  value = other.value.Clone();
  return *this;
}

FeatureFlagValue::~FeatureFlagValue() = default;

const FeatureValueTable& GetFeatureValues() {
  // A function-local static: concurrent first callers wait for the build.
  static const FeatureValueTable* table = [] {
    // Never deleted, so references to the table stay valid through shutdown.
    auto* values = new FeatureValueTable();
    for (const base::Feature* feature : GetFeatures()) {
      if (values->count(feature->name)) continue;  // The first one stays.
      values->emplace(feature->name,
                      std::make_unique<Observable<FeatureFlagValue>>(
                          FeatureFlagValue(*feature)));
    }
    return values;
  }();
  return *table;
}

FeatureFlagValue GetFeatureValue(const base::Feature& feature) {
  const FeatureValueTable& table = GetFeatureValues();
  auto it = table.find(feature.name);
  if (it == table.end()) {
    LOG(ERROR) << "Feature " << feature.name << " is not in the feature list";
    return FeatureFlagValue(feature);
  }
  return it->second->ReadValue();
}

}  // namespace ondrel
