#include "net/base/tagged_hash.h"

#include <string>

#include "absl/strings/escaping.h"

namespace net {

bool TaggedHash::FromString(std::string_view text) {
  constexpr std::string_view kPrefix = "sha256/";
  tag = kSha256;
  if (!text.starts_with(kPrefix)) return false;
  text.remove_prefix(kPrefix.size());
  // Standard Base64 of 32 bytes is 44 characters with one '=' of padding;
  // requiring it keeps unpadded or truncated texts out.
  if (text.size() != 44) return false;
  std::string decoded;
  if (!absl::Base64Unescape(std::string(text), &decoded) ||
      decoded.size() != bytes.size()) {
    return false;
  }
  std::copy(decoded.begin(), decoded.end(), bytes.begin());
  return true;
}

}  // namespace net
