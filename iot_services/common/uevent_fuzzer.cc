// Uevent messages come from the kernel socket: any bytes must parse or be
// refused without harm.

#include <cstddef>
#include <cstdint>

#include "base/logging.h"
#include "iot_services/common/uevent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  logging::SetMinLogLevel(logging::LOGGING_FATAL);
  const char* text = reinterpret_cast<const char*>(data);
  ondrel::Uevent event = ondrel::ParseUevent(text, size);
  if (ondrel::IsBasicUevent(text, size)) {
    ondrel::GetUeventDevpath(text, size);
  } else if (event.valid) {
    __builtin_trap();  // A valid event always passes basic validation.
  }
  return 0;
}
