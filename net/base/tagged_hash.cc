/*
 * Parses the text form of a digest. |bytes| is written only after the prefix, Base64 and length
 * checks pass, so a failed call leaves it unchanged.
 */
#include "net/base/tagged_hash.h"

#include <string>

#include "base/base64.h"

namespace net {

bool TaggedHash::FromString(std::string_view text) {
  constexpr std::string_view kPrefix = "sha256/";
  tag = kSha256;
  if (!text.starts_with(kPrefix)) return false;
  text.remove_prefix(kPrefix.size());
  std::string decoded;
  if (!base::Base64Decode(text, &decoded) || decoded.size() != bytes.size()) {
    return false;
  }
  std::copy(decoded.begin(), decoded.end(), bytes.begin());
  return true;
}

}  // namespace net
