#include "service_base/system_property.h"

#include <algorithm>
#include <map>

#include "base/logging.h"
#include "base/no_destructor.h"
#include "device/clock_source/log_util.h"
#include "platform/properties/properties.h"

namespace ondrel {
namespace {

struct InMemoryProperties {
  bool in_use = false;
  std::map<std::string, std::string> table;
};

InMemoryProperties& GetInMemoryProperties() {
  static base::NoDestructor<InMemoryProperties> properties;
  return *properties;
}

}  // namespace

std::string GetSystemProperty(const std::string& key) {
  InMemoryProperties& in_memory = GetInMemoryProperties();
  if (in_memory.in_use) return in_memory.table[key];

  char value[PROPERTY_VALUE_MAX];
  int length = property_get(key.c_str(), value, nullptr);
  if (length < 0) {
    LOG(ERROR) << "Failed to get property: " << key;
    return std::string();
  }
  // A service never reports more than its buffer holds; do not trust it to.
  return std::string(value,
                     std::min(static_cast<size_t>(length), sizeof(value) - 1));
}

int SetSystemProperty(const std::string& key, const std::string& value) {
  InMemoryProperties& in_memory = GetInMemoryProperties();
  if (in_memory.in_use) {
    in_memory.table[key] = value;
    return 0;
  }

  // The service takes zero-terminated texts: a NUL inside would store only
  // what comes before it and still report success.
  const int result = value.find('\0') == std::string::npos
                         ? property_set(key.c_str(), value.c_str())
                         : -1;
  if (result < 0) {
    // Some properties hold device identifiers.
    LOG(ERROR) << "Failed to set property: " << key
               << " to value: " << PiiForLog(value) << " (err=" << result
               << ")";
  }
  return result;
}

void UseInMemorySystemProperties() {
  InMemoryProperties& in_memory = GetInMemoryProperties();
  in_memory.table.clear();
  in_memory.in_use = true;
}

}  // namespace ondrel
