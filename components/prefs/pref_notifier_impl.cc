#include "components/prefs/pref_notifier_impl.h"

#include <utility>

#include "base/logging.h"
#include "components/prefs/pref_service.h"

PrefNotifierImpl::PrefNotifierImpl() = default;

PrefNotifierImpl::~PrefNotifierImpl() {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // Observers left behind would be told nothing more; name them so the
  // owner that forgot to remove itself can be found.
  for (const auto& [path, observers] : pref_observers_) {
    if (!observers->empty()) {
      LOG(WARNING) << "Pref observer for " << path << " found at shutdown.";
    }
  }
  if (!init_observers_.empty()) {
    LOG(WARNING) << "Init observer found at shutdown.";
  }
  pref_observers_.clear();
  all_prefs_observers_.Clear();
  init_observers_.clear();
}

void PrefNotifierImpl::SetPrefService(PrefService* pref_service) {
  DCHECK(!pref_service_);
  pref_service_ = pref_service;
}

void PrefNotifierImpl::AddPrefObserver(std::string_view path,
                                       PrefChangeObserver* observer) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  std::unique_ptr<ObserverList>& list = pref_observers_[std::string(path)];
  if (!list) list = std::make_unique<ObserverList>();
  list->AddObserver(observer);
}

void PrefNotifierImpl::RemovePrefObserver(std::string_view path,
                                          PrefChangeObserver* observer) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  auto it = pref_observers_.find(std::string(path));
  if (it == pref_observers_.end()) return;
  it->second->RemoveObserver(observer);
}

void PrefNotifierImpl::AddPrefObserverAllPrefs(PrefChangeObserver* observer) {
  all_prefs_observers_.AddObserver(observer);
}

void PrefNotifierImpl::RemovePrefObserverAllPrefs(
    PrefChangeObserver* observer) {
  all_prefs_observers_.RemoveObserver(observer);
}

void PrefNotifierImpl::AddInitObserver(
    base::OnceCallback<void(bool)> callback) {
  init_observers_.push_back(std::move(callback));
}

void PrefNotifierImpl::OnPreferenceChanged(std::string_view path) {
  FireObservers(path);
}

void PrefNotifierImpl::OnInitialized(bool succeeded) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // Callbacks added while these run wait for the next event.
  std::vector<base::OnceCallback<void(bool)>> callbacks;
  callbacks.swap(init_observers_);
  for (auto& callback : callbacks) std::move(callback).Run(succeeded);
}

void PrefNotifierImpl::FireObservers(std::string_view path) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // The user layer is shared by several services; each passes on only the
  // preferences it registered.
  if (!pref_service_ || !pref_service_->FindPref(path)) return;
  // The path is copied: an observer may drop the text it was given.
  const std::string path_copy(path);
  for (PrefChangeObserver& observer : all_prefs_observers_) {
    observer.OnPrefChanged(pref_service_, path_copy);
  }
  auto it = pref_observers_.find(path_copy);
  if (it == pref_observers_.end()) return;
  for (PrefChangeObserver& observer : *it->second) {
    observer.OnPrefChanged(pref_service_, path_copy);
  }
}
