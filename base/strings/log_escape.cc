#include "base/strings/log_escape.h"

#include "absl/strings/escaping.h"

namespace base {

std::string EscapeForLog(std::string_view text) {
  return absl::CHexEscape(absl::string_view(text.data(), text.size()));
}

}  // namespace base
