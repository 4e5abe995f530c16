/*
 * Takes apart a uevent message: a header such as "add@/devices/x" ended by a NUL, then
 * NUL-separated KEY=value entries. The full parser, the device path getter and the quick format
 * check each scan the raw buffer independently, so none has to be called before another.
 */
#include "iot_services/common/uevent.h"

#include <string_view>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/strings/string_split.h"

namespace ondrel {

Uevent::Uevent() = default;
Uevent::Uevent(const Uevent&) = default;
Uevent& Uevent::operator=(const Uevent&) = default;
Uevent::~Uevent() = default;

Uevent ParseUevent(const char* data, size_t length) {
  // The explicit length matters, as the message contains NULs and would otherwise end at the
  // first.
  std::string_view message(data, length);
  size_t nul = message.find('\0');
  if (nul == std::string_view::npos) {
    LOG(ERROR) << "Invalid uevent formatting (could not find null terminator)";
    return Uevent();
  }
  std::string_view header = message.substr(0, nul);
  if (header.find("@/") == std::string_view::npos) {
    LOG(ERROR) << "Invalid uevent, string \"@/\" not found";
    return Uevent();
  }
  base::StringPairs pairs;
  // One entry without "=" rejects the whole message. A NUL at the very end of the buffer is fine,
  // since the remainder is then just empty.
  if (!base::SplitStringIntoKeyValuePairs(message.substr(nul + 1), '=', '\0',
                                          &pairs)) {
    LOG(ERROR) << "Failed to parse uevent key/value pairs."
               << " ev.message='" << header << "'";
    return Uevent();
  }
  Uevent event;
  event.valid = true;
  event.header = std::string(header);
  for (auto& [key, value] : pairs) {
    event.vars.emplace(std::move(key), std::move(value));  // First stays.
  }
  return event;
}

std::string GetUeventDevpath(const char* data, size_t length) {
  std::string_view message(data, length);
  size_t at = message.find('@');
  size_t nul = message.find('\0');
  // An "@" after the first NUL belongs to a variable, not to the header.
  if (at == std::string_view::npos || nul == std::string_view::npos ||
      nul < at) {
    return std::string();
  }
  // For "add@/devices/x" this returns "/devices/x", with its leading slash.
  return std::string(message.substr(at + 1, nul - at - 1));
}

bool IsBasicUevent(const char* data, size_t length) {
  std::string_view message(data, length);
  size_t marker = message.find("@/");
  size_t nul = message.find('\0');
  return marker != std::string_view::npos && nul != std::string_view::npos &&
         marker < nul;
}

}  // namespace ondrel
