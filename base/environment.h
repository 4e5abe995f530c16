// Reading and changing the process environment.

#ifndef BASE_ENVIRONMENT_H_
#define BASE_ENVIRONMENT_H_

#include <memory>
#include <string>
#include <string_view>

namespace base {

class Environment {
 public:
  virtual ~Environment() = default;

  static std::unique_ptr<Environment> Create();

  // Returns false when |variable_name| is not set (an empty value is set).
  virtual bool GetVar(std::string_view variable_name, std::string* result) = 0;
  bool HasVar(std::string_view variable_name);
  virtual bool SetVar(std::string_view variable_name,
                      const std::string& new_value) = 0;
  virtual bool UnSetVar(std::string_view variable_name) = 0;
};

}  // namespace base

#endif  // BASE_ENVIRONMENT_H_
