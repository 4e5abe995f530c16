// A tagged digest, as used for public-key pins ("sha256/<base64>").

#ifndef NET_BASE_TAGGED_HASH_H_
#define NET_BASE_TAGGED_HASH_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace net {

struct TaggedHash {
  enum Tag : uint32_t { kSha256 = 0 };

  // Accepts "sha256/" followed by standard Base64 of exactly 32 bytes.
  bool FromString(std::string_view text);

  Tag tag = kSha256;
  std::array<uint8_t, 32> bytes{};
};

}  // namespace net

#endif  // NET_BASE_TAGGED_HASH_H_
