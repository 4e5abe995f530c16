/*
 * Keeps values in a sorted map under their whole path, so "a.b" is a single key until AsDict nests
 * it, and tells callers whether a write or removal changed anything.
 */
#include "components/prefs/pref_value_table.h"

#include <utility>

PrefValueTable::PrefValueTable() = default;
PrefValueTable::~PrefValueTable() = default;

// The pointer leads into the map: SetValue on the same key changes what it shows, and removing the
// key leaves it dangling.
const base::Value* PrefValueTable::GetValue(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

bool PrefValueTable::SetValue(std::string_view key, base::Value value) {
  auto it = values_.find(key);
  if (it == values_.end()) {
    values_.emplace(std::string(key), std::move(value));
    return true;
  }
  if (it->second == value) return false;
  it->second = std::move(value);
  return true;
}

bool PrefValueTable::RemoveValue(std::string_view key) {
  auto it = values_.find(key);
  if (it == values_.end()) return false;
  values_.erase(it);
  return true;
}

base::Value::Dict PrefValueTable::AsDict() const {
  base::Value::Dict dict;
  for (const auto& [key, value] : values_) {
    // Values have to be cloned explicitly, and the table keeps its own. "a.b" holding 1 becomes
    // {"a": {"b": 1}}.
    dict.SetByDottedPath(key, value.Clone());
  }
  return dict;
}
