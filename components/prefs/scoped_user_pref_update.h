// Changes a list or dictionary preference in place: the first Get takes the
// stored user value (a copy of the default when there is none), and when
// the scope ends the service hears of the change, which notifies observers
// and schedules the file write. A scope that never called Get changes
// nothing.

#ifndef COMPONENTS_PREFS_SCOPED_USER_PREF_UPDATE_H_
#define COMPONENTS_PREFS_SCOPED_USER_PREF_UPDATE_H_

#include <string>
#include <string_view>

#include "base/values.h"

class PrefService;

namespace subtle {

class ScopedUserPrefUpdateBase {
 public:
  ScopedUserPrefUpdateBase(const ScopedUserPrefUpdateBase&) = delete;
  ScopedUserPrefUpdateBase& operator=(const ScopedUserPrefUpdateBase&) = delete;

 protected:
  ScopedUserPrefUpdateBase(PrefService* service, std::string_view path);
  ~ScopedUserPrefUpdateBase();

  // The stored value of |type|; null when the preference is not registered
  // with that type.
  base::Value* GetValueOfType(base::Value::Type type);

 private:
  PrefService* const service_;
  const std::string path_;
  base::Value* value_ = nullptr;
};

}  // namespace subtle

class ScopedListPrefUpdate : public subtle::ScopedUserPrefUpdateBase {
 public:
  ScopedListPrefUpdate(PrefService* service, std::string_view path)
      : ScopedUserPrefUpdateBase(service, path) {}
  // The preference must be a registered list.
  base::Value::List& Get();
};

class ScopedDictPrefUpdate : public subtle::ScopedUserPrefUpdateBase {
 public:
  ScopedDictPrefUpdate(PrefService* service, std::string_view path)
      : ScopedUserPrefUpdateBase(service, path) {}
  // The preference must be a registered dictionary.
  base::Value::Dict& Get();
};

#endif  // COMPONENTS_PREFS_SCOPED_USER_PREF_UPDATE_H_
