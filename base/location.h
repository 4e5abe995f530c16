// Location: where a task or timer was created, for logs and debugging.
// FROM_HERE records the calling function, file and line; a name given
// explicitly (FROM_HERE_WITH_EXPLICIT_FUNCTION("AttemptBrokerConnection"))
// replaces the function name.

#ifndef BASE_LOCATION_H_
#define BASE_LOCATION_H_

#include <string>

namespace base {

class Location {
 public:
  constexpr Location() = default;
  constexpr Location(const char* function_name, const char* file_name,
                     int line_number)
      : function_name_(function_name),
        file_name_(file_name),
        line_number_(line_number) {}
  // A location known only by name.
  constexpr explicit Location(const char* function_name)
      : function_name_(function_name) {}

  static constexpr Location Current(
      const char* function_name = __builtin_FUNCTION(),
      const char* file_name = __builtin_FILE(),
      int line_number = __builtin_LINE()) {
    return Location(function_name, file_name, line_number);
  }

  const char* function_name() const { return function_name_; }
  const char* file_name() const { return file_name_; }
  int line_number() const { return line_number_; }
  bool has_source_info() const { return file_name_ != nullptr; }

  // "Function@file.cc:12", or the function name alone.
  std::string ToString() const;

 private:
  const char* function_name_ = nullptr;
  const char* file_name_ = nullptr;
  int line_number_ = -1;
};

}  // namespace base

#define FROM_HERE ::base::Location::Current()
#define FROM_HERE_WITH_EXPLICIT_FUNCTION(function_name) \
  ::base::Location(function_name, __FILE__, __LINE__)

#endif  // BASE_LOCATION_H_
