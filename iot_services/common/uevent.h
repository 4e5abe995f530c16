// Kernel uevent messages: an action, '@' and a device path, a NUL, then
// KEY=VALUE items each ended by a NUL.

#ifndef IOT_SERVICES_COMMON_UEVENT_H_
#define IOT_SERVICES_COMMON_UEVENT_H_

#include <cstddef>
#include <map>
#include <string>

namespace ondrel {

struct Uevent {
  Uevent();
  Uevent(const Uevent&);
  Uevent& operator=(const Uevent&);
  ~Uevent();

  bool valid = false;
  std::string header;  // The text before the first NUL.
  std::map<std::string, std::string> vars;
};

// The parsed message; an invalid (empty) one, logged, when it is not a
// uevent. A key given twice keeps its first value.
Uevent ParseUevent(const char* data, size_t length);

// The text after the first '@' up to the first NUL. Only for messages that
// passed IsBasicUevent.
std::string GetUeventDevpath(const char* data, size_t length);

// Whether the message has "@/" and a NUL, the first "@/" before the first
// NUL.
bool IsBasicUevent(const char* data, size_t length);

}  // namespace ondrel

#endif  // IOT_SERVICES_COMMON_UEVENT_H_
