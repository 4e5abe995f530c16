/*
 * Integer parsing runs through one template: StringToNumber handles white space and the sign, then
 * ParseDigits accumulates digits and clamps at the type's limit, with CharToDigit deciding what
 * counts as a digit in the base. The public parsers for integers only choose the type and the
 * base. Integers are printed straight from std::to_chars, while doubles take its shortest digits
 * and have them laid out again by hand. Hex byte strings share the digit reader but append to
 * their container instead of overwriting it.
 */
#include "base/strings/string_number_conversions.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>

#include "base/strings/string_util.h"

namespace base {
namespace {

// The digit is meaningful only when this returns true; in base 10 letters fall through to false.
template <int kBase>
bool CharToDigit(char c, uint8_t* digit) {
  if (c >= '0' && c <= '9') {
    *digit = static_cast<uint8_t>(c - '0');
    return *digit < kBase;
  }
  if (kBase == 16) {
    if (c >= 'a' && c <= 'f') {
      *digit = static_cast<uint8_t>(c - 'a' + 10);
      return true;
    }
    if (c >= 'A' && c <= 'F') {
      *digit = static_cast<uint8_t>(c - 'A' + 10);
      return true;
    }
  }
  return false;
}

// Reads the digits of |input| (no sign) into |*output|, accumulating towards
// the sign's direction and clamping at the limit.
template <typename T, int kBase, bool kNegative>
bool ParseDigits(std::string_view input, T* output) {
  *output = 0;
  if (input.empty()) return false;
  // The prefix is dropped only when something follows it: "0x" alone reads the 0 and then fails at
  // the x.
  if (kBase == 16 && input.size() > 2 && input[0] == '0' &&
      (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
  }
  for (size_t i = 0; i < input.size(); ++i) {
    uint8_t digit = 0;
    if (!CharToDigit<kBase>(input[i], &digit)) return false;
    if (i != 0) {
      if constexpr (kNegative) {
        constexpr T kMin = std::numeric_limits<T>::min();
        // The test comes before the multiplication because signed overflow is undefined. For a
        // 32-bit int, kMin / 10 is -214748364 and kMin % 10 is -8, so after those nine digits an 8
        // is accepted and a 9 clamps. Counting downwards reaches the minimum, whose positive
        // counterpart does not fit in the type.
        if (*output < kMin / kBase ||
            (*output == kMin / kBase && digit > -(kMin % kBase))) {
          *output = kMin;
          return false;
        }
      } else {
        constexpr T kMax = std::numeric_limits<T>::max();
        // For a 32-bit int, 214748364 may still take a digit up to 7, so 2147483648 clamps to
        // 2147483647. The remaining characters are not looked at.
        if (*output > kMax / kBase ||
            (*output == kMax / kBase && digit > kMax % kBase)) {
          *output = kMax;
          return false;
        }
      }
      *output *= kBase;
    }
    if constexpr (kNegative) {
      *output -= digit;
    } else {
      *output += digit;
    }
  }
  return true;
}

template <typename T, int kBase = 10>
bool StringToNumber(std::string_view input, T* output) {
  bool valid = true;
  while (!input.empty() && IsAsciiWhitespace(input.front())) {
    valid = false;
    input.remove_prefix(1);
  }
  if (!input.empty() && input.front() == '-') {
    // Decided at compile time, so the negative path is never instantiated for unsigned types.
    if constexpr (!std::is_signed_v<T>) {
      *output = 0;
      return false;
    } else {
      input.remove_prefix(1);
      // Parsing stands before the flag so that the output is written even when white space has
      // already made the result a failure.
      return ParseDigits<T, kBase, true>(input, output) && valid;
    }
  }
  // Only one sign is taken off; a second one reaches ParseDigits as a non-digit and fails with 0.
  if (!input.empty() && input.front() == '+') input.remove_prefix(1);
  return ParseDigits<T, kBase, false>(input, output) && valid;
}

template <typename T>
std::string IntegerToString(T value) {
  // Large enough for a 64-bit value, at most 20 characters with its sign, so to_chars cannot run
  // out of room.
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string NumberToString(int value) { return IntegerToString(value); }
std::string NumberToString(unsigned int value) {
  return IntegerToString(value);
}
std::string NumberToString(long value) { return IntegerToString(value); }
std::string NumberToString(unsigned long value) {
  return IntegerToString(value);
}
std::string NumberToString(long long value) { return IntegerToString(value); }
std::string NumberToString(unsigned long long value) {
  return IntegerToString(value);
}

std::string NumberToString(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  if (value == 0) return "0";  // Also for -0.

  // Shortest round-trip digits in scientific form: "d[.ddd]e[+-]x".
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value,
                              std::chars_format::scientific);
  std::string_view text(buffer, result.ptr - buffer);
  std::string out;
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = text.substr(e + 1);
  // from_chars accepts a minus but not a plus, which to_chars writes for exponents that are not
  // negative.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(),
                  exponent);

  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // Position of the decimal point.
  // The digit count k and the point position n choose the layout. 1e20 has k 1 and n 21, so twenty
  // zeros follow the digit; 2.5 has k 2 and n 1, so the point splits the digits; 0.000001 has n
  // -5, so five zeros follow "0.". 1e21 with n 22 and 1e-7 with n -6 take the exponent form.
  if (k <= n && n <= 21) {
    out += digits;
    out.append(n - k, '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, n);
    out += '.';
    out += digits.substr(n);
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(-n, '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    // Printing the exponent from its number drops the two-digit padding of to_chars: 1e-07 becomes
    // 1e-7.
    out += IntegerToString(std::abs(n - 1));
  }
  return out;
}

bool StringToInt(std::string_view input, int* output) {
  return StringToNumber(input, output);
}
bool StringToUint(std::string_view input, unsigned* output) {
  return StringToNumber(input, output);
}
bool StringToInt64(std::string_view input, int64_t* output) {
  return StringToNumber(input, output);
}
bool StringToUint64(std::string_view input, uint64_t* output) {
  return StringToNumber(input, output);
}
bool StringToSizeT(std::string_view input, size_t* output) {
  return StringToNumber(input, output);
}

bool StringToDouble(std::string_view input, double* output) {
  *output = 0.0;
  bool valid = true;
  std::string_view text = input;
  while (!text.empty() && IsAsciiWhitespace(text.front())) {
    valid = false;
    text.remove_prefix(1);
  }
  bool negative = false;
  // The sign is taken off by hand because from_chars rejects a plus; a minus is applied when the
  // value is stored.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Only decimal numbers: no "inf", "nan", hex or second sign.
  if (text.empty() || !(IsAsciiDigit(text.front()) || text.front() == '.'))
    return false;
  double value = 0.0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value,
                                std::chars_format::general);
  // A lone "." passes the test above but holds no number, so the 0 stored at the start remains.
  if (result.ec == std::errc::invalid_argument) return false;
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves |value| alone: tell overflow from underflow by the
    // exponent's sign.
    std::string_view number(text.data(), result.ptr - text.data());
    size_t e = number.find_first_of("eE");
    bool tiny = e != std::string_view::npos && e + 1 < number.size() &&
                number[e + 1] == '-';
    if (tiny) {
      value = 0.0;
    } else {
      *output = negative ? -HUGE_VAL : HUGE_VAL;
      return false;
    }
  }
  *output = negative ? -value : value;
  // The value is already stored here, so "1.5x" leaves 1.5 and fails because parsing ended before
  // the x.
  return valid && result.ptr == text.data() + text.size();
}

std::string HexEncode(const void* bytes, size_t size) {
  static constexpr char kHexChars[] = "0123456789ABCDEF";
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  std::string out(size * 2, '\0');
  for (size_t i = 0; i < size; ++i) {
    // Byte i fills positions 2i and 2i + 1, high half first. With a size of zero the pointer is
    // never read, so it may be null.
    out[i * 2] = kHexChars[data[i] >> 4];
    out[i * 2 + 1] = kHexChars[data[i] & 0xf];
  }
  return out;
}

std::string HexEncode(std::span<const uint8_t> bytes) {
  return HexEncode(bytes.data(), bytes.size());
}

std::string HexEncode(std::string_view chars) {
  return HexEncode(chars.data(), chars.size());
}

// The text is a signed magnitude, not a bit pattern: "0x80000000" clamps to INT32_MAX and fails,
// while "-0x80000000" is the minimum.
bool HexStringToInt(std::string_view input, int* output) {
  return StringToNumber<int, 16>(input, output);
}
bool HexStringToUInt(std::string_view input, uint32_t* output) {
  return StringToNumber<uint32_t, 16>(input, output);
}
bool HexStringToInt64(std::string_view input, int64_t* output) {
  return StringToNumber<int64_t, 16>(input, output);
}
bool HexStringToUInt64(std::string_view input, uint64_t* output) {
  return StringToNumber<uint64_t, 16>(input, output);
}

namespace {

template <typename Container>
bool HexStringToByteContainer(std::string_view input, Container* output) {
  // The even length guarantees that input[i + 1] exists in each pass of the loop.
  if (input.empty() || input.size() % 2 != 0) return false;
  for (size_t i = 0; i < input.size(); i += 2) {
    uint8_t high = 0;
    uint8_t low = 0;
    if (!CharToDigit<16>(input[i], &high) ||
        !CharToDigit<16>(input[i + 1], &low)) {
      return false;
    }
    // The first digit gives the upper four bits: "b1" becomes 11 << 4 | 1, or 0xb1. The cast lets
    // one body fill both byte vectors and strings.
    output->push_back(static_cast<typename Container::value_type>(
        (high << 4) | low));
  }
  return true;
}

}  // namespace

bool HexStringToBytes(std::string_view input, std::vector<uint8_t>* output) {
  return HexStringToByteContainer(input, output);
}

bool HexStringToString(std::string_view input, std::string* output) {
  return HexStringToByteContainer(input, output);
}

}  // namespace base
