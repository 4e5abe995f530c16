// The C entry points of the property stand-in library.

#include "platform/properties/properties.h"

#include <cstring>
#include <string>

#include "platform/properties/property_store.h"

namespace {

using property_standin::PropertyStore;
using property_standin::Status;

// Writes one byte more than |text| holds, so |text| may have at most PROPERTY_VALUE_MAX - 1 bytes.
// Values from Get and the shortened default both keep to that.
int CopyOut(const std::string& text, char* value) {
  memcpy(value, text.data(), text.size());
  value[text.size()] = '\0';
  return static_cast<int>(text.size());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int property_get(
    const char* key, char* value, const char* default_value) {
  if (!value) return -1;
  // Emptied up front, so the failure returns below leave a terminated string.
  value[0] = '\0';
  if (!key) return -1;
  std::string text;
  switch (PropertyStore::FromEnvironment().Get(key, &text)) {
    case Status::kOk:
      return CopyOut(text, value);
    case Status::kNotSet:
      if (!default_value) return 0;
      // strnlen stops after 91 bytes: a default of 120 bytes yields its first 91 and the result
      // 91.
      return CopyOut(
          std::string(default_value,
                      strnlen(default_value, PROPERTY_VALUE_MAX - 1)),
          value);
    case Status::kInvalid:
    case Status::kIoError:
      break;
  }
  return -1;
}

extern "C" __attribute__((visibility("default"))) int property_set(
    const char* key, const char* value) {
  if (!key) return -1;
  // A null value is stored as empty text, which still counts as set: property_get then returns 0
  // and ignores its default.
  Status status = PropertyStore::FromEnvironment().Set(key, value ? value : "");
  return status == Status::kOk ? 0 : -1;
}
