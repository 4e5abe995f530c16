/*
 * Converts bytes to padded base64 text and back. Encoding packs three bytes into a 24-bit number
 * and cuts it into four 6-bit indexes; decoding reverses this through a table derived from the
 * same alphabet. The public overloads share one Encode and one Decode, and the decoders fill a
 * local container first, so partial output from rejected input never reaches the caller.
 */
#include "base/base64.h"

#include <array>

namespace base {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Characters outside the alphabet map to -1. That includes "=", which is why Decode handles
// padding in its negative-value branch.
constexpr std::array<int8_t, 256> MakeDecodeTable() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int i = 0; i < 64; ++i)
    table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr std::array<int8_t, 256> kDecodeTable = MakeDecodeTable();

std::string Encode(const uint8_t* data, size_t size) {
  std::string out;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t n = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One leftover byte fills two characters, the second padded with zero bits: "f" is 0x66, giving
  // indexes 25 and 32, so "Zg==".
  if (size - i == 1) {
    uint32_t n = data[i] << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    uint32_t n = (data[i] << 16) | (data[i + 1] << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

template <typename Container>
bool Decode(std::string_view input, Container* out) {
  // Past this test a non-empty input has at least four characters, so the size() - 2 index below
  // stays in range.
  if (input.size() % 4 != 0) return false;
  size_t padding = 0;
  if (!input.empty() && input.back() == '=') {
    padding = 1;
    if (input[input.size() - 2] == '=') padding = 2;
  }
  out->reserve(input.size() / 4 * 3);
  for (size_t i = 0; i < input.size(); i += 4) {
    const bool last = i + 4 == input.size();
    uint32_t n = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = input[i + j];
      int8_t value = kDecodeTable[static_cast<uint8_t>(c)];
      if (value < 0) {
        // "=" only as padding at the very end.
        if (!(c == '=' && last && j >= 4 - padding)) return false;
        // Padding counts as six zero bits, which keeps the other characters at their places in n.
        value = 0;
      }
      n = (n << 6) | static_cast<uint32_t>(value);
    }
    const size_t bytes = last ? 3 - padding : 3;
    out->push_back(static_cast<typename Container::value_type>(n >> 16));
    if (bytes > 1)
      out->push_back(static_cast<typename Container::value_type>(n >> 8));
    if (bytes > 2)
      out->push_back(static_cast<typename Container::value_type>(n));
  }
  return true;
}

}  // namespace

std::string Base64Encode(std::span<const uint8_t> input) {
  return Encode(input.data(), input.size());
}

std::string Base64Encode(std::string_view input) {
  return Encode(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

void Base64Encode(std::string_view input, std::string* output) {
  *output = Base64Encode(input);
}

bool Base64Decode(std::string_view input, std::string* output) {
  std::string decoded;
  if (!Decode(input, &decoded)) return false;
  *output = std::move(decoded);
  return true;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view input) {
  std::vector<uint8_t> decoded;
  if (!Decode(input, &decoded)) return std::nullopt;
  return decoded;
}

}  // namespace base
