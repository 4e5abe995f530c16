/*
 * Records a variable's current value, then changes or removes the variable, and reverses that on
 * destruction. Both constructors rely on the declaration order of the members: old_value_ must be
 * read before the initializer of overridden_ makes the change.
 */
#include "base/test/scoped_environment_variable_override.h"

namespace base {
namespace {

std::optional<std::string> Current(Environment* environment,
                                   const std::string& name) {
  std::string value;
  if (!environment->GetVar(name, &value)) return std::nullopt;
  return value;
}

}  // namespace

ScopedEnvironmentVariableOverride::ScopedEnvironmentVariableOverride(
    const std::string& variable_name, const std::string& value)
    : environment_(Environment::Create()),
      variable_name_(variable_name),
      old_value_(Current(environment_.get(), variable_name)),
      overridden_(environment_->SetVar(variable_name, value)) {}

ScopedEnvironmentVariableOverride::ScopedEnvironmentVariableOverride(
    const std::string& variable_name)
    : environment_(Environment::Create()),
      variable_name_(variable_name),
      old_value_(Current(environment_.get(), variable_name)),
      overridden_(environment_->UnSetVar(variable_name)) {}

ScopedEnvironmentVariableOverride::~ScopedEnvironmentVariableOverride() {
  if (!overridden_) return;
  // A variable that was set to an empty string still has a value here and is set again; nullopt
  // means it was absent.
  if (old_value_)
    environment_->SetVar(variable_name_, *old_value_);
  else
    environment_->UnSetVar(variable_name_);
}

}  // namespace base
