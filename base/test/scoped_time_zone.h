// Makes a POSIX TZ text the process's local time zone while it lives, and
// restores the earlier one (set or unset) afterwards.

#ifndef BASE_TEST_SCOPED_TIME_ZONE_H_
#define BASE_TEST_SCOPED_TIME_ZONE_H_

#include <optional>
#include <string>

#include "base/test/scoped_environment_variable_override.h"

namespace base::test {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone);
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
  ~ScopedTimeZone();

 private:
  std::optional<ScopedEnvironmentVariableOverride> override_;
};

}  // namespace base::test

#endif  // BASE_TEST_SCOPED_TIME_ZONE_H_
