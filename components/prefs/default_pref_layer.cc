/*
 * Keeps default values in a table and answers lookups with pointers into it. Observers can
 * register, but SetDefaultValue does not notify them.
 */
#include "components/prefs/default_pref_layer.h"

#include <utility>

DefaultPrefLayer::DefaultPrefLayer() = default;
DefaultPrefLayer::~DefaultPrefLayer() = default;

void DefaultPrefLayer::AddObserver(PrefLayerObserver* observer) {
  observers_.AddObserver(observer);
}

void DefaultPrefLayer::RemoveObserver(PrefLayerObserver* observer) {
  observers_.RemoveObserver(observer);
}

bool DefaultPrefLayer::HasObservers() const { return !observers_.empty(); }

// A null result pointer asks only whether a default exists; on a miss *result stays untouched.
bool DefaultPrefLayer::GetValue(std::string_view key,
                                const base::Value** result) const {
  const base::Value* value = defaults_.GetValue(key);
  if (!value) return false;
  if (result) *result = value;
  return true;
}

base::Value::Dict DefaultPrefLayer::GetValues() const {
  return defaults_.AsDict();
}

void DefaultPrefLayer::SetDefaultValue(std::string_view key,
                                       base::Value value) {
  defaults_.SetValue(key, std::move(value));
}
