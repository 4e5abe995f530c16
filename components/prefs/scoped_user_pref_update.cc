/*
 * Hands out a mutable reference to a stored list or dictionary and notifies the service on
 * destruction, using one cached pointer both to reach the value and to know that it was handed
 * out.
 */
#include "components/prefs/scoped_user_pref_update.h"

#include "base/check.h"
#include "components/prefs/pref_service.h"

namespace subtle {

ScopedUserPrefUpdateBase::ScopedUserPrefUpdateBase(PrefService* service,
                                                   std::string_view path)
    : service_(service), path_(path) {}

ScopedUserPrefUpdateBase::~ScopedUserPrefUpdateBase() {
  // Runs even if the caller changed nothing through the reference, as no comparison is made.
  if (value_) service_->NotifyUserPrefChanged(path_);
}

base::Value* ScopedUserPrefUpdateBase::GetValueOfType(base::Value::Type type) {
  // A null result is not remembered, so the next call asks again, and it causes no notification.
  if (!value_) value_ = service_->GetMutableUserPref(path_, type);
  return value_;
}

}  // namespace subtle

base::Value::List& ScopedListPrefUpdate::Get() {
  base::Value* value = GetValueOfType(base::Value::Type::LIST);
  CHECK(value) << "not a registered list preference";
  return value->GetList();
}

base::Value::Dict& ScopedDictPrefUpdate::Get() {
  base::Value* value = GetValueOfType(base::Value::Type::DICT);
  CHECK(value) << "not a registered dictionary preference";
  return value->GetDict();
}
