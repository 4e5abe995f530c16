#ifndef COMPONENTS_PREFS_PREF_CHANGE_OBSERVER_H_
#define COMPONENTS_PREFS_PREF_CHANGE_OBSERVER_H_

#include <string_view>

class PrefService;

// Told when the effective value of one preference may have changed.
class PrefChangeObserver {
 public:
  virtual void OnPrefChanged(PrefService* service, std::string_view path) = 0;

 protected:
  virtual ~PrefChangeObserver() = default;
};

#endif  // COMPONENTS_PREFS_PREF_CHANGE_OBSERVER_H_
