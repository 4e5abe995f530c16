/*
 * Reads and writes pass through two gates that both rest on the registry's defaults: getters go
 * through GetEffectiveValue, setters through FindPref and SetUserPrefValue, and a path without a
 * default passes neither. A read asks the layered value store for the strongest value of the
 * default's type, while a write touches only the user layer, which other services may share.
 * Changing a container in place takes two calls in order, GetMutableUserPref and then
 * NotifyUserPrefChanged. The constructor connects the notifier to the service before it starts the
 * load, since a load can finish before the constructor returns.
 */
#include "components/prefs/pref_service.h"

#include <utility>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/task/sequenced_task_runner.h"
#include "components/prefs/pref_notifier_impl.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_value_codec.h"
#include "components/prefs/pref_value_store.h"

PrefReadErrorHandler::PrefReadErrorHandler(
    base::RepeatingCallback<void(PrefFileReadStatus)> callback)
    : callback_(std::move(callback)) {}

// An empty callback drops the status, since running a null RepeatingCallback crashes.
void PrefReadErrorHandler::OnError(PrefFileReadStatus status) {
  if (callback_) callback_.Run(status);
}

// Keeps a bare pointer to the service, which holds because FindPref stores the record in that
// service's own cache. The name is copied, so the caller's view may end after the call.
PrefService::RegisteredPref::RegisteredPref(const PrefService* service,
                                            std::string_view name,
                                            base::Value::Type type,
                                            uint32_t registration_flags)
    : service_(service),
      name_(name),
      type_(type),
      registration_flags_(registration_flags) {}

// Looks the value up anew on each call, so a record that a caller holds on to follows later
// changes.
const base::Value* PrefService::RegisteredPref::GetValue() const {
  return service_->GetEffectiveValue(name_);
}

// Goes by the layer that supplies the value, not by comparing values: a user value "dflt" over a
// default "dflt" gives false.
bool PrefService::RegisteredPref::IsDefaultValue() const {
  return service_->pref_value_store_->PrefValueFromDefaultStore(name_);
}

bool PrefService::RegisteredPref::IsManaged() const {
  return service_->pref_value_store_->PrefValueInManagedStore(name_);
}

bool PrefService::RegisteredPref::IsUserModifiable() const {
  return service_->pref_value_store_->PrefValueUserModifiable(name_);
}

PrefService::PrefService(
    std::unique_ptr<PrefNotifierImpl> pref_notifier,
    std::unique_ptr<PrefValueStore> pref_value_store,
    base::scoped_refptr<PersistentPrefStore> user_prefs,
    base::scoped_refptr<PrefRegistry> pref_registry,
    base::RepeatingCallback<void(PrefFileReadStatus)> read_error_callback,
    bool async_read)
    : pref_notifier_(std::move(pref_notifier)),
      pref_value_store_(std::move(pref_value_store)),
      user_pref_store_(std::move(user_prefs)),
      read_error_callback_(std::move(read_error_callback)),
      pref_registry_(std::move(pref_registry)) {
  // The members are checked rather than the parameters, which have been moved from and are null by
  // now.
  CHECK(pref_notifier_);
  CHECK(pref_value_store_);
  CHECK(user_pref_store_);
  CHECK(pref_registry_);
  pref_notifier_->SetPrefService(this);
  // Comes last because it uses the members set above. With a synchronous read, or a store already
  // loaded, the read-error callback runs before the caller has the service in hand.
  InitFromStorage(async_read);
}

// Only this service's reference to the user store is dropped, so other services over the same
// store go on working.
PrefService::~PrefService() {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
}

// With synchronous reading, the first service over a store reads it and later ones take the first
// branch, which repeats the saved status. Two services over a missing file thus report kNoFile
// twice after one read.
void PrefService::InitFromStorage(bool async_read) {
  if (user_pref_store_->IsInitializationComplete()) {
    if (read_error_callback_) {
      read_error_callback_.Run(user_pref_store_->GetReadStatus());
    }
    return;
  }
  if (!async_read) {
    // The status is passed on whatever it is, success included, so the callback cannot take being
    // called as a sign of failure.
    const PrefFileReadStatus status = user_pref_store_->ReadPrefs();
    if (read_error_callback_) read_error_callback_.Run(status);
    return;
  }
  // The store is kept alive by the task; the handler by the store.
  base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
      FROM_HERE,
      base::BindOnce(
          [](base::scoped_refptr<PersistentPrefStore> store,
             base::RepeatingCallback<void(PrefFileReadStatus)> callback) {
            // Neither bound value refers to the service, so the load goes ahead even if the
            // service is destroyed first. As the task runs only after the current one, a caller
            // can still add init observers once the constructor has returned.
            store->ReadPrefsAsync(
                std::make_unique<PrefReadErrorHandler>(std::move(callback)));
          },
          user_pref_store_, read_error_callback_));
}

// The value has the type of the registered default, so the type test fails only for a preference
// registered as something else: an integer 5 reads as false, not as true.
bool PrefService::GetBoolean(std::string_view path) const {
  const base::Value* value = GetEffectiveValue(path);
  return value && value->is_bool() && value->GetBool();
}

int PrefService::GetInteger(std::string_view path) const {
  const base::Value* value = GetEffectiveValue(path);
  return value && value->is_int() ? value->GetInt() : 0;
}

std::string PrefService::GetString(std::string_view path) const {
  const base::Value* value = GetEffectiveValue(path);
  return value && value->is_string() ? value->GetString() : std::string();
}

// Values of this kind are stored as decimal strings and parsed here on each read. Text that is no
// valid number passes the type check and gives 0, not the default: "12abc" over a default of 3
// reads as 0.
int64_t PrefService::GetInt64(std::string_view path) const {
  return Int64FromPrefValue(GetEffectiveValue(path));
}

uint64_t PrefService::GetUint64(std::string_view path) const {
  return Uint64FromPrefValue(GetEffectiveValue(path));
}

base::Time PrefService::GetTime(std::string_view path) const {
  return TimeFromPrefValue(GetEffectiveValue(path));
}

// The pointer leads into the value itself, not to a copy, so do not keep it across a write to the
// preference.
const base::Value::Dict* PrefService::GetDictionary(
    std::string_view path) const {
  const base::Value* value = GetEffectiveValue(path);
  return value ? value->GetIfDict() : nullptr;
}

const base::Value::List* PrefService::GetList(std::string_view path) const {
  const base::Value* value = GetEffectiveValue(path);
  return value ? value->GetIfList() : nullptr;
}

// The registration test comes first because a shared user layer may hold values of other services,
// which must not show here.
bool PrefService::HasNonDefaultValue(std::string_view path) const {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  return FindPref(path) && pref_value_store_->HasNonDefaultValue(path);
}

// base::Value cannot be copied implicitly, so Clone makes the copy to store and leaves the
// caller's value alone.
void PrefService::Set(std::string_view path, const base::Value& value) {
  SetUserPrefValue(path, value.Clone());
}

void PrefService::SetBoolean(std::string_view path, bool value) {
  SetUserPrefValue(path, base::Value(value));
}

void PrefService::SetInteger(std::string_view path, int value) {
  SetUserPrefValue(path, base::Value(value));
}

void PrefService::SetString(std::string_view path, std::string_view value) {
  SetUserPrefValue(path, base::Value(value));
}

// Travels as a decimal string, so SetUserPrefValue drops it for an integer preference but accepts
// it for one registered as a string.
void PrefService::SetInt64(std::string_view path, int64_t value) {
  SetUserPrefValue(path, Int64ToPrefValue(value));
}

void PrefService::SetUint64(std::string_view path, uint64_t value) {
  SetUserPrefValue(path, Uint64ToPrefValue(value));
}

void PrefService::SetTime(std::string_view path, base::Time value) {
  SetUserPrefValue(path, TimeToPrefValue(value));
}

// Removes the user layer's value alone; a value in a stronger layer stays in force. Values of
// preferences registered only by another service are left untouched.
void PrefService::ClearPref(std::string_view path) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  const RegisteredPref* pref = FindPref(path);
  if (!pref) return;
  user_pref_store_->RemoveValue(path, GetWriteFlags(pref));
}

// Works on the user layer rather than the effective value, so an edit never starts from a managed
// value even while one is in force.
base::Value* PrefService::GetMutableUserPref(std::string_view path,
                                             base::Value::Type type) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // Only containers can be changed in place.
  CHECK(type == base::Value::Type::DICT || type == base::Value::Type::LIST);
  const RegisteredPref* pref = FindPref(path);
  if (!pref || pref->GetType() != type) return nullptr;

  base::Value* value = nullptr;
  // A stored value of another type counts as missing: a number under a dictionary preference is
  // replaced by a copy of the default.
  if (user_pref_store_->GetMutableValue(path, &value) &&
      value->type() == type) {
    return value;
  }
  // Silently: the caller reports the change once it has made it.
  const base::Value* default_value = nullptr;
  // FindPref makes a record only for a path with a default, and the unchecked Clone below relies
  // on that.
  pref_registry_->defaults()->GetValue(path, &default_value);
  user_pref_store_->SetValueSilently(path, default_value->Clone(),
                                     GetWriteFlags(pref));
  // Fetched again because the caller must edit the value the store holds; edits to the clone
  // passed in would not be the store's own.
  user_pref_store_->GetMutableValue(path, &value);
  return value;
}

void PrefService::NotifyUserPrefChanged(std::string_view path) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // An unregistered path is not turned away here: GetWriteFlags accepts the null record and gives
  // the default flags.
  user_pref_store_->ReportValueChanged(path, GetWriteFlags(FindPref(path)));
}

void PrefService::CommitPendingWrite(base::OnceClosure reply_callback,
                                     base::OnceClosure synchronous_done) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  user_pref_store_->CommitPendingWrite(std::move(reply_callback),
                                       std::move(synchronous_done));
}

// The path need not be registered, but changes are then not reported to the observer. Ownership
// stays with the caller, who must remove the observer before the service goes.
void PrefService::AddPrefObserver(std::string_view path,
                                  PrefChangeObserver* observer) {
  pref_notifier_->AddPrefObserver(path, observer);
}

void PrefService::RemovePrefObserver(std::string_view path,
                                     PrefChangeObserver* observer) {
  pref_notifier_->RemovePrefObserver(path, observer);
}

void PrefService::AddPrefInitObserver(base::OnceCallback<void(bool)> callback) {
  pref_notifier_->AddInitObserver(std::move(callback));
}

// Type and flags are taken at the first successful lookup and kept from then on. A miss is not
// cached, so a preference registered later is still found.
const PrefService::RegisteredPref* PrefService::FindPref(
    std::string_view path) const {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // The map is keyed by std::string and its find does not take a string_view.
  const std::string key(path);
  auto it = prefs_cache_.find(key);
  if (it != prefs_cache_.end()) return it->second.get();
  const base::Value* default_value = nullptr;
  if (!pref_registry_->defaults()->GetValue(path, &default_value)) {
    return nullptr;
  }
  auto pref = std::make_unique<RegisteredPref>(
      this, path, default_value->type(),
      pref_registry_->GetRegistrationFlags(path));
  // Each record is allocated on its own and never erased, so the pointer survives rehashing and
  // stays valid as long as the service.
  return prefs_cache_.emplace(key, std::move(pref)).first->second.get();
}

const base::Value* PrefService::GetEffectiveValue(std::string_view path) const {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  const base::Value* default_value = nullptr;
  if (!pref_registry_->defaults()->GetValue(path, &default_value)) {
    return nullptr;
  }
  const base::Value* value = nullptr;
  // Passing the default's type lets the store step over a layer whose value has another type: a
  // stored 12345 for a string preference yields the default string.
  if (!pref_value_store_->GetValue(path, default_value->type(), &value)) {
    return nullptr;
  }
  return value;
}

// A mismatch is dropped without a word to the caller. A value equal to the default is stored all
// the same and then counts as non-default.
void PrefService::SetUserPrefValue(std::string_view path,
                                   base::Value new_value) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  const RegisteredPref* pref = FindPref(path);
  if (!pref || pref->GetType() != new_value.type()) return;
  user_pref_store_->SetValue(path, std::move(new_value), GetWriteFlags(pref));
}

// Only the lossy bit is translated; other registration bits, such as 512, leave the write flags at
// their default.
uint32_t PrefService::GetWriteFlags(const RegisteredPref* pref) const {
  if (pref && (pref->registration_flags() & PrefRegistry::kLossyPrefFlag)) {
    return PersistentPrefStore::kLossyWriteFlag;
  }
  return PersistentPrefStore::kDefaultWriteFlags;
}
