// PrefNotifierImpl: hands a service's preference changes to the observers
// of each path, and the end of loading to one-shot callbacks.
#ifndef COMPONENTS_PREFS_PREF_NOTIFIER_IMPL_H_
#define COMPONENTS_PREFS_PREF_NOTIFIER_IMPL_H_

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/functional/callback.h"
#include "base/observer_list.h"
#include "base/sequence_checker.h"
#include "components/prefs/pref_change_observer.h"

class PrefService;

class PrefNotifierImpl {
 public:
  PrefNotifierImpl();
  PrefNotifierImpl(const PrefNotifierImpl&) = delete;
  PrefNotifierImpl& operator=(const PrefNotifierImpl&) = delete;
  virtual ~PrefNotifierImpl();

  void SetPrefService(PrefService* pref_service);

  void AddPrefObserver(std::string_view path, PrefChangeObserver* observer);
  void RemovePrefObserver(std::string_view path, PrefChangeObserver* observer);
  // Observers of every preference of the service.
  void AddPrefObserverAllPrefs(PrefChangeObserver* observer);
  void RemovePrefObserverAllPrefs(PrefChangeObserver* observer);
  // Runs once, with the outcome, when the service's layers finish loading.
  void AddInitObserver(base::OnceCallback<void(bool)> callback);

  virtual void OnPreferenceChanged(std::string_view path);
  virtual void OnInitialized(bool succeeded);

 protected:
  virtual void FireObservers(std::string_view path);

 private:
  using ObserverList = base::ObserverList<PrefChangeObserver>;

  PrefService* pref_service_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<ObserverList>>
      pref_observers_;
  ObserverList all_prefs_observers_;
  std::vector<base::OnceCallback<void(bool)>> init_observers_;

  SEQUENCE_CHECKER(sequence_checker_);
};

#endif  // COMPONENTS_PREFS_PREF_NOTIFIER_IMPL_H_
