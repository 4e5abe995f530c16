#include "base/environment.h"

#include <cstdlib>

namespace base {
namespace {

// setenv/unsetenv are not safe against concurrent getenv; callers change
// the environment only during start-up and in tests.
class EnvironmentImpl : public Environment {
 public:
  bool GetVar(std::string_view variable_name, std::string* result) override {
    const char* value = getenv(std::string(variable_name).c_str());
    if (!value) return false;
    if (result) *result = value;
    return true;
  }

  bool SetVar(std::string_view variable_name,
              const std::string& new_value) override {
    return setenv(std::string(variable_name).c_str(), new_value.c_str(), 1) ==
           0;
  }

  bool UnSetVar(std::string_view variable_name) override {
    return unsetenv(std::string(variable_name).c_str()) == 0;
  }
};

}  // namespace

std::unique_ptr<Environment> Environment::Create() {
  return std::make_unique<EnvironmentImpl>();
}

bool Environment::HasVar(std::string_view variable_name) {
  return GetVar(variable_name, nullptr);
}

}  // namespace base
