// PrefMember<T>: keeps the current value of one preference at hand and
// runs a callback after every change of it.
//
//   BooleanPrefMember opt_in;
//   opt_in.Init("opt-in.stats", prefs, base::BindRepeating(...));
//   if (opt_in.GetValue()) ...
//
// The value lives in a holder bound to the sequence that first loaded it;
// changes reported from another sequence are applied there, and the
// callback runs there after the value was stored.
#ifndef COMPONENTS_PREFS_PREF_MEMBER_H_
#define COMPONENTS_PREFS_PREF_MEMBER_H_

#include <string>
#include <string_view>
#include <utility>

#include "base/functional/callback.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/values.h"
#include "components/prefs/pref_change_observer.h"

class PrefService;

namespace subtle {

class PrefMemberBase : public PrefChangeObserver {
 public:
  using NamedChangeCallback = base::RepeatingCallback<void(std::string_view)>;

  // Shares the mirrored value with the sequence that owns it.
  class Internal : public base::RefCountedThreadSafe<Internal> {
   public:
    Internal();
    Internal(const Internal&) = delete;
    Internal& operator=(const Internal&) = delete;

    // Stores value (when the typed update accepts it) and the two flags on
    // the holder's sequence, then runs callback there.
    void UpdateValue(base::Value value, bool is_managed,
                     bool is_user_modifiable, base::OnceClosure callback);

    bool IsManaged() const { return is_managed_; }
    bool IsUserModifiable() const { return is_user_modifiable_; }

    void MoveToSequence(
        base::scoped_refptr<base::SequencedTaskRunner> task_runner) {
      owning_task_runner_ = std::move(task_runner);
    }

   protected:
    friend class base::RefCountedThreadSafe<Internal>;
    virtual ~Internal();

    // Stores value when it has the member's type; false when it has not.
    virtual bool UpdateValueInternal(const base::Value& value) const = 0;

   private:
    base::scoped_refptr<base::SequencedTaskRunner> owning_task_runner_;
    mutable bool is_managed_ = false;
    mutable bool is_user_modifiable_ = false;
  };

  // PrefChangeObserver:
  void OnPrefChanged(PrefService* service, std::string_view path) override;

  const std::string& pref_name() const { return pref_name_; }

  // Loads the value now and makes task_runner's sequence the one that holds
  // it: later changes are applied, and the callback run, there. Only that
  // sequence may read the member afterwards.
  void MoveToSequence(
      base::scoped_refptr<base::SequencedTaskRunner> task_runner);

 protected:
  PrefMemberBase();
  ~PrefMemberBase() override;

  void Init(std::string_view pref_name, PrefService* prefs,
            const NamedChangeCallback& observer);
  // Stops following the preference.
  void Destroy();
  void VerifyValuePrefName() const;
  // Loads the value into the holder unless it already has one.
  void VerifyPref() const;

  void set_setting_value(bool setting) { setting_value_ = setting; }
  PrefService* prefs() const { return prefs_; }

  virtual Internal* internal() const = 0;
  virtual void CreateInternal() const = 0;

 private:
  void UpdateValueFromPref(base::OnceClosure callback) const;

  std::string pref_name_;
  NamedChangeCallback observer_;
  PrefService* prefs_ = nullptr;
  bool setting_value_ = false;
};

}  // namespace subtle

template <typename ValueType>
class PrefMember : public subtle::PrefMemberBase {
 public:
  PrefMember() = default;
  PrefMember(const PrefMember&) = delete;
  PrefMember& operator=(const PrefMember&) = delete;
  ~PrefMember() override = default;

  void Init(std::string_view pref_name, PrefService* prefs,
            const NamedChangeCallback& observer = {}) {
    subtle::PrefMemberBase::Init(pref_name, prefs, observer);
  }
  void Destroy() { subtle::PrefMemberBase::Destroy(); }

  ValueType GetValue() const {
    VerifyPref();
    return internal_->value();
  }
  bool IsManaged() const {
    VerifyPref();
    return internal_->IsManaged();
  }
  bool IsUserModifiable() const {
    VerifyPref();
    return internal_->IsUserModifiable();
  }

  // Writes the preference; the member's own callback is not run for it.
  void SetValue(const ValueType& value) {
    VerifyValuePrefName();
    set_setting_value(true);
    UpdatePref(value);
    set_setting_value(false);
  }

 private:
  class Internal : public subtle::PrefMemberBase::Internal {
   public:
    Internal() = default;
    ValueType value() const { return value_; }

   protected:
    ~Internal() override = default;
    bool UpdateValueInternal(const base::Value& value) const override;

   private:
    mutable ValueType value_{};
  };

  Internal* internal() const override { return internal_.get(); }
  void CreateInternal() const override {
    internal_ = base::MakeRefCounted<Internal>();
  }
  void UpdatePref(const ValueType& value);

  mutable base::scoped_refptr<Internal> internal_;
};

// Defined for the types members are used with.
template <>
bool PrefMember<bool>::Internal::UpdateValueInternal(
    const base::Value& value) const;
template <>
void PrefMember<bool>::UpdatePref(const bool& value);

using BooleanPrefMember = PrefMember<bool>;

#endif  // COMPONENTS_PREFS_PREF_MEMBER_H_
