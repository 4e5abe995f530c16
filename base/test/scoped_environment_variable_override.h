// Sets (or unsets) one environment variable for a test's scope and puts the
// old state back afterwards.

#ifndef BASE_TEST_SCOPED_ENVIRONMENT_VARIABLE_OVERRIDE_H_
#define BASE_TEST_SCOPED_ENVIRONMENT_VARIABLE_OVERRIDE_H_

#include <memory>
#include <optional>
#include <string>

#include "base/environment.h"

namespace base {

class ScopedEnvironmentVariableOverride {
 public:
  ScopedEnvironmentVariableOverride(const std::string& variable_name,
                                    const std::string& value);
  // Unsets the variable.
  explicit ScopedEnvironmentVariableOverride(const std::string& variable_name);
  ScopedEnvironmentVariableOverride(const ScopedEnvironmentVariableOverride&) =
      delete;
  ScopedEnvironmentVariableOverride& operator=(
      const ScopedEnvironmentVariableOverride&) = delete;
  ~ScopedEnvironmentVariableOverride();

  bool IsOverridden() const { return overridden_; }
  bool WasSet() const { return old_value_.has_value(); }

 private:
  std::unique_ptr<Environment> environment_;
  std::string variable_name_;
  std::optional<std::string> old_value_;
  bool overridden_;
};

}  // namespace base

#endif  // BASE_TEST_SCOPED_ENVIRONMENT_VARIABLE_OVERRIDE_H_
