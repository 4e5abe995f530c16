// PrefService: typed reads and writes of the preferences one component
// registered, through its stack of layers; several services may share one
// user layer (the preference file), each knowing only its own preferences.
//
// Lives on one sequence. Reads of unregistered preferences or with the
// wrong getter give the getter's zero value; such writes are ignored.
#ifndef COMPONENTS_PREFS_PREF_SERVICE_H_
#define COMPONENTS_PREFS_PREF_SERVICE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/sequence_checker.h"
#include "base/time/time.h"
#include "base/values.h"
#include "components/prefs/persistent_pref_store.h"

class PrefChangeObserver;
class PrefNotifierImpl;
class PrefRegistry;
class PrefValueStore;

// Hands the outcome of an asynchronous load to a read-error callback.
class PrefReadErrorHandler : public PersistentPrefStore::ReadErrorDelegate {
 public:
  explicit PrefReadErrorHandler(
      base::RepeatingCallback<void(PrefFileReadStatus)> callback);
  void OnError(PrefFileReadStatus status) override;

 private:
  base::RepeatingCallback<void(PrefFileReadStatus)> callback_;
};

class PrefService {
 public:
  // A service's record of one registered preference.
  class RegisteredPref {
   public:
    RegisteredPref(const PrefService* service, std::string_view name,
                   base::Value::Type type, uint32_t registration_flags);

    const std::string& name() const { return name_; }
    // The type of the default, fixed when the record was made.
    base::Value::Type GetType() const { return type_; }
    uint32_t registration_flags() const { return registration_flags_; }
    // The effective value; never null.
    const base::Value* GetValue() const;
    bool IsDefaultValue() const;
    bool IsManaged() const;
    bool IsUserModifiable() const;

   private:
    const PrefService* const service_;
    const std::string name_;
    const base::Value::Type type_;
    const uint32_t registration_flags_;
  };

  // Reads the user layer now (or, with async_read, from a posted task)
  // unless it has been read already; read_error_callback gets the outcome.
  PrefService(
      std::unique_ptr<PrefNotifierImpl> pref_notifier,
      std::unique_ptr<PrefValueStore> pref_value_store,
      base::scoped_refptr<PersistentPrefStore> user_prefs,
      base::scoped_refptr<PrefRegistry> pref_registry,
      base::RepeatingCallback<void(PrefFileReadStatus)> read_error_callback,
      bool async_read);
  PrefService(const PrefService&) = delete;
  PrefService& operator=(const PrefService&) = delete;
  virtual ~PrefService();

  bool GetBoolean(std::string_view path) const;
  int GetInteger(std::string_view path) const;
  std::string GetString(std::string_view path) const;
  int64_t GetInt64(std::string_view path) const;
  uint64_t GetUint64(std::string_view path) const;
  base::Time GetTime(std::string_view path) const;
  // Null unless the effective value has that type.
  const base::Value::Dict* GetDictionary(std::string_view path) const;
  const base::Value::List* GetList(std::string_view path) const;

  // The preference is registered and a layer above the defaults holds it,
  // even a value equal to the default.
  bool HasNonDefaultValue(std::string_view path) const;

  void Set(std::string_view path, const base::Value& value);
  void SetBoolean(std::string_view path, bool value);
  void SetInteger(std::string_view path, int value);
  void SetString(std::string_view path, std::string_view value);
  void SetInt64(std::string_view path, int64_t value);
  void SetUint64(std::string_view path, uint64_t value);
  void SetTime(std::string_view path, base::Time value);

  // Back to the default.
  void ClearPref(std::string_view path);

  // The user value of a dictionary or list preference for changing in
  // place (a copy of the default is stored first when there is none); null
  // when the preference is not registered with that type. Call
  // NotifyUserPrefChanged after the change.
  base::Value* GetMutableUserPref(std::string_view path,
                                  base::Value::Type type);
  void NotifyUserPrefChanged(std::string_view path);

  void CommitPendingWrite(base::OnceClosure reply_callback = {},
                          base::OnceClosure synchronous_done = {});

  virtual void AddPrefObserver(std::string_view path,
                               PrefChangeObserver* observer);
  virtual void RemovePrefObserver(std::string_view path,
                                  PrefChangeObserver* observer);
  // Runs once with the outcome when every layer has loaded.
  void AddPrefInitObserver(base::OnceCallback<void(bool)> callback);

  // Null for a preference this service did not register.
  const RegisteredPref* FindPref(std::string_view path) const;

  PrefRegistry* registry() const { return pref_registry_.get(); }

 private:
  void InitFromStorage(bool async_read);
  // The strongest value of the registered type, or null when unregistered.
  const base::Value* GetEffectiveValue(std::string_view path) const;
  void SetUserPrefValue(std::string_view path, base::Value new_value);
  uint32_t GetWriteFlags(const RegisteredPref* pref) const;

  // The value store refers to the notifier, so it goes first.
  std::unique_ptr<PrefNotifierImpl> pref_notifier_;
  std::unique_ptr<PrefValueStore> pref_value_store_;
  const base::scoped_refptr<PersistentPrefStore> user_pref_store_;
  const base::RepeatingCallback<void(PrefFileReadStatus)> read_error_callback_;
  const base::scoped_refptr<PrefRegistry> pref_registry_;

  mutable std::unordered_map<std::string, std::unique_ptr<RegisteredPref>>
      prefs_cache_;

  SEQUENCE_CHECKER(sequence_checker_);
};

#endif  // COMPONENTS_PREFS_PREF_SERVICE_H_
