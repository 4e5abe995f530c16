// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding).

#ifndef BASE_BASE64_H_
#define BASE_BASE64_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

std::string Base64Encode(std::span<const uint8_t> input);
std::string Base64Encode(std::string_view input);
void Base64Encode(std::string_view input, std::string* output);

// Strict: the length must be a multiple of four, "=" only as the last one
// or two characters, nothing outside the alphabet (no white space). On
// failure |*output| is left unchanged.
bool Base64Decode(std::string_view input, std::string* output);
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view input);

}  // namespace base

#endif  // BASE_BASE64_H_
