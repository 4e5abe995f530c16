/*
 * Mirrors one preference into a reference-counted holder so that reads need not ask the service.
 * Init subscribes without loading; the first read, change report or move creates the holder and
 * fills it. Each report clones the effective value and hands it to the holder, which stores it on
 * its owning sequence and runs the callback there. Loading checks the name and service pointer, so
 * reads are valid only between Init and Destroy.
 */
#include "components/prefs/pref_member.h"

#include <utility>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "components/prefs/pref_service.h"

namespace subtle {

PrefMemberBase::Internal::Internal()
    : owning_task_runner_(base::SequencedTaskRunner::GetCurrentDefault()) {}

PrefMemberBase::Internal::~Internal() = default;

void PrefMemberBase::Internal::UpdateValue(base::Value value, bool is_managed,
                                           bool is_user_modifiable,
                                           base::OnceClosure callback) {
  if (!owning_task_runner_->RunsTasksInCurrentSequence()) {
    // RetainedRef keeps the holder alive until the task has run, even if the member is gone by
    // then.
    owning_task_runner_->PostTask(
        FROM_HERE,
        base::BindOnce(&Internal::UpdateValue, base::RetainedRef(this),
                       std::move(value), is_managed, is_user_modifiable,
                       std::move(callback)));
    return;
  }
  // A refused value leaves the flags unchanged too, but the callback still runs.
  if (UpdateValueInternal(value)) {
    is_managed_ = is_managed;
    is_user_modifiable_ = is_user_modifiable;
  }
  if (callback) std::move(callback).Run();
}

PrefMemberBase::PrefMemberBase() = default;

PrefMemberBase::~PrefMemberBase() { Destroy(); }

void PrefMemberBase::Init(std::string_view pref_name, PrefService* prefs,
                          const NamedChangeCallback& observer) {
  CHECK(prefs);
  CHECK(pref_name_.empty()) << "Init called twice";
  prefs_ = prefs;
  pref_name_ = std::string(pref_name);
  observer_ = observer;
  // The preference must be registered before a member follows it.
  CHECK(prefs_->FindPref(pref_name_))
      << "unregistered preference " << pref_name_;
  prefs_->AddPrefObserver(pref_name_, this);
}

void PrefMemberBase::Destroy() {
  // A second call, such as the destructor's after an explicit Destroy, finds prefs_ null and does
  // nothing. pref_name_ stays set, so Init cannot follow.
  if (prefs_ && !pref_name_.empty()) {
    prefs_->RemovePrefObserver(pref_name_, this);
    prefs_ = nullptr;
  }
}

void PrefMemberBase::MoveToSequence(
    base::scoped_refptr<base::SequencedTaskRunner> task_runner) {
  // The holder must exist before it can be handed over, so the value is loaded first.
  VerifyPref();
  internal()->MoveToSequence(std::move(task_runner));
}

void PrefMemberBase::OnPrefChanged(PrefService* service,
                                   std::string_view path) {
  VerifyValuePrefName();
  // While SetValue is at work the callback is left empty, yet the value is still mirrored.
  UpdateValueFromPref((!setting_value_ && observer_)
                          ? base::BindOnce(observer_, std::string(path))
                          : base::OnceClosure());
}

void PrefMemberBase::UpdateValueFromPref(base::OnceClosure callback) const {
  VerifyValuePrefName();
  const PrefService::RegisteredPref* pref = prefs_->FindPref(pref_name_);
  CHECK(pref);
  if (!internal()) CreateInternal();
  // Cloned because the holder may store it later, on another sequence.
  internal()->UpdateValue(pref->GetValue()->Clone(), pref->IsManaged(),
                          pref->IsUserModifiable(), std::move(callback));
}

void PrefMemberBase::VerifyValuePrefName() const {
  CHECK(!pref_name_.empty()) << "Init the member before use";
  CHECK(prefs_) << "the member was destroyed";
}

void PrefMemberBase::VerifyPref() const {
  VerifyValuePrefName();
  if (!internal()) UpdateValueFromPref(base::OnceClosure());
}

}  // namespace subtle

template <>
bool PrefMember<bool>::Internal::UpdateValueInternal(
    const base::Value& value) const {
  if (!value.is_bool()) return false;
  value_ = value.GetBool();
  return true;
}

template <>
void PrefMember<bool>::UpdatePref(const bool& value) {
  prefs()->SetBoolean(pref_name(), value);
}
