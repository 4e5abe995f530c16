/*
 * Parses IPv4 and IPv6 literals into network-order bytes and prints such bytes as canonical text.
 * An IPv4 literal is split at its dots, each component is checked for syntax and only then
 * evaluated, which separates text that is no address from an address that is out of range. The
 * IPv6 parser splits at "::", parses each side into bytes and hands a dotted tail to the IPv4
 * parser. Results are built locally and copied out at the end, so a failed parse leaves the
 * caller's buffer alone.
 */
#include "net/base/ip_literal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/strings/string_split.h"
#include "base/strings/string_util.h"

namespace net {
namespace {

// Looks at single characters, not their position: "1x" passes here and is refused by
// ComponentDigits.
bool IsIPv4ComponentChar(char c) {
  return base::IsHexDigit(c) || c == 'x' || c == 'X';
}

// 99 exceeds every base in use, so one comparison with the base rejects both foreign characters
// and digits too large for it.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Splits a component into its base and digits. False when a digit is not
// valid for the base.
bool ComponentDigits(std::string_view component, int* base,
                     std::string_view* digits) {
  *base = 10;
  // A lone "0" stays decimal, "010" is octal 8, and "08" fails because 8 is no octal digit. A bare
  // "0x" leaves no digits, which ComponentValue turns into 0.
  if (component.size() >= 2 && component[0] == '0' &&
      (component[1] == 'x' || component[1] == 'X')) {
    *base = 16;
    component.remove_prefix(2);
  } else if (component.size() > 1 && component[0] == '0') {
    *base = 8;
    component.remove_prefix(1);
  }
  for (char c : component) {
    if (DigitValue(c) >= *base) return false;
  }
  while (!component.empty() && component[0] == '0') component.remove_prefix(1);
  *digits = component;
  return true;
}

// The value of the digits, or false when it does not fit in 32 bits.
bool ComponentValue(int base, std::string_view digits, uint32_t* value) {
  // The value is checked after each digit, so it is below 2^32 before the next step and the 64-bit
  // product cannot wrap, however long the input.
  uint64_t v = 0;
  for (char c : digits) {
    v = v * base + DigitValue(c);
    if (v > UINT32_MAX) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

HostFamily ParseIPv4Literal(std::string_view text, uint8_t out[4]) {
  std::vector<std::string_view> components = base::SplitStringPiece(
      text, ".", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL);
  // One trailing dot after a non-empty component is allowed.
  if (components.size() > 1 && components.back().empty()) {
    // Only one empty component is dropped, so "1.." still holds an empty one and is refused below.
    components.pop_back();
  }
  if (components.empty() || components.size() > 4) {
    return HostFamily::kNeutral;
  }
  int bases[4];
  std::string_view digits[4];
  for (size_t i = 0; i < components.size(); ++i) {
    std::string_view component = components[i];
    if (component.empty() ||
        !std::all_of(component.begin(), component.end(), IsIPv4ComponentChar) ||
        !ComponentDigits(component, &bases[i], &digits[i])) {
      return HostFamily::kNeutral;
    }
  }
  uint32_t values[4];
  for (size_t i = 0; i < components.size(); ++i) {
    if (!ComponentValue(bases[i], digits[i], &values[i])) {
      return HostFamily::kBroken;
    }
  }
  size_t last = components.size() - 1;
  uint8_t bytes[4];
  for (size_t i = 0; i < last; ++i) {
    if (values[i] > 255) return HostFamily::kBroken;
    bytes[i] = static_cast<uint8_t>(values[i]);
  }
  size_t remaining = 4 - last;
  // Shifting a 32-bit value by 32 is undefined, so a single component skips this test;
  // ComponentValue has already limited it to 32 bits.
  if (remaining < 4 && values[last] >> (8 * remaining) != 0) {
    return HostFamily::kBroken;
  }
  // Fills from the last byte backwards. For "1.2.3", remaining is 2 and the value 3 gives the
  // bytes 0 and 3.
  for (size_t i = 0; i < remaining; ++i) {
    bytes[3 - i] = static_cast<uint8_t>(values[last] >> (8 * i));
  }
  std::memcpy(out, bytes, 4);
  return HostFamily::kIPv4;
}

namespace {

// Appends the bytes of the ':'-separated groups in |text| to |bytes|. The
// last group of the whole literal may be an IPv4 literal.
bool ParseIPv6Groups(std::string_view text, bool may_end_in_ipv4,
                     std::vector<uint8_t>* bytes) {
  // One side of "::" may be empty and then adds no bytes.
  if (text.empty()) return true;
  std::vector<std::string_view> groups = base::SplitStringPiece(
      text, ":", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL);
  for (size_t i = 0; i < groups.size(); ++i) {
    std::string_view group = groups[i];
    if (may_end_in_ipv4 && i + 1 == groups.size() &&
        group.find('.') != std::string_view::npos) {
      uint8_t v4[4];
      if (ParseIPv4Literal(group, v4) != HostFamily::kIPv4) return false;
      bytes->insert(bytes->end(), v4, v4 + 4);
      return true;
    }
    // An empty group comes from a stray colon, as in ":1:2".
    if (group.empty() || group.size() > 4) return false;
    uint32_t value = 0;
    for (char c : group) {
      int digit = DigitValue(c);
      if (digit >= 16) return false;
      value = value * 16 + digit;
    }
    bytes->push_back(static_cast<uint8_t>(value >> 8));
    bytes->push_back(static_cast<uint8_t>(value));
    // Stops long input early. A dotted tail returns before this test, so callers must still check
    // the total.
    if (bytes->size() > 16) return false;
  }
  return true;
}

}  // namespace

bool ParseIPv6Literal(std::string_view text, uint8_t out[16]) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
    return false;
  }
  text = text.substr(1, text.size() - 2);
  size_t contraction = text.find("::");
  // Searching from one character further on, not two, also catches ":::".
  if (contraction != std::string_view::npos &&
      text.find("::", contraction + 1) != std::string_view::npos) {
    return false;
  }
  std::vector<uint8_t> head;
  std::vector<uint8_t> tail;
  if (contraction == std::string_view::npos) {
    if (!ParseIPv6Groups(text, true, &head) || head.size() != 16) return false;
    std::memcpy(out, head.data(), 16);
    return true;
  }
  // At most 14 bytes may be given, so "::" stands for at least one zero group.
  if (!ParseIPv6Groups(text.substr(0, contraction), false, &head) ||
      !ParseIPv6Groups(text.substr(contraction + 2), true, &tail) ||
      head.size() + tail.size() > 14) {
    return false;
  }
  uint8_t bytes[16] = {};
  std::copy(head.begin(), head.end(), bytes);
  // The tail is aligned to the end and the zeros between are the contraction: "1::2" sets bytes 1
  // and 15.
  std::copy(tail.begin(), tail.end(), bytes + 16 - tail.size());
  std::memcpy(out, bytes, 16);
  return true;
}

std::string IPv4LiteralToString(const uint8_t bytes[4]) {
  // Fits the longest text, 15 characters, and the terminator.
  char text[16];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2],
                bytes[3]);
  return text;
}

std::string IPv6LiteralToString(const uint8_t bytes[16]) {
  uint16_t groups[8];
  for (int i = 0; i < 8; ++i)
    groups[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
  // The longest run of at least two zero groups; the first wins a tie.
  int best_start = -1;
  // Starting at 1 with a strict comparison below leaves single zero groups alone and lets the
  // first of equal runs win.
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      text += "::";
      // The loop's own increment makes the last step past the run.
      i += best_length - 1;
      continue;
    }
    // No separator is needed after "::", which already ends in a colon.
    if (!text.empty() && text.back() != ':') text += ':';
    char group[5];
    std::snprintf(group, sizeof(group), "%x", groups[i]);
    text += group;
  }
  return text;
}

}  // namespace net
