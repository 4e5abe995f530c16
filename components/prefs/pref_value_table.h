// PrefValueTable: values by their full dotted path, kept flat.
#ifndef COMPONENTS_PREFS_PREF_VALUE_TABLE_H_
#define COMPONENTS_PREFS_PREF_VALUE_TABLE_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/values.h"

class PrefValueTable {
 public:
  PrefValueTable();
  PrefValueTable(const PrefValueTable&) = delete;
  PrefValueTable& operator=(const PrefValueTable&) = delete;
  ~PrefValueTable();

  const base::Value* GetValue(std::string_view key) const;
  // Stores value unless an equal one is stored; true when something changed.
  bool SetValue(std::string_view key, base::Value value);
  bool RemoveValue(std::string_view key);

  // Every value, each path expanded into inner dictionaries.
  base::Value::Dict AsDict() const;

 private:
  std::map<std::string, base::Value, std::less<>> values_;
};

#endif  // COMPONENTS_PREFS_PREF_VALUE_TABLE_H_
