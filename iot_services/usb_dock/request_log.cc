/*
 * Escapes text through Abseil's CHexEscape, which also escapes quotes and backslashes.
 */
#include "iot_services/usb_dock/request_log.h"

#include "absl/strings/escaping.h"

namespace ondrel {

std::string EscapeForLog(std::string_view text) {
  return absl::CHexEscape(absl::string_view(text.data(), text.size()));
}

}  // namespace ondrel
