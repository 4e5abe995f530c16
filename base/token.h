// A 128-bit value, typically random, used as an identifier.

#ifndef BASE_TOKEN_H_
#define BASE_TOKEN_H_

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace base {

class Token {
 public:
  constexpr Token() = default;
  constexpr Token(uint64_t high, uint64_t low) : high_(high), low_(low) {}

  // A random token (never zero in practice, but not checked).
  static Token CreateRandom();

  constexpr uint64_t high() const { return high_; }
  constexpr uint64_t low() const { return low_; }
  constexpr bool is_zero() const { return high_ == 0 && low_ == 0; }

  // 32 upper-case hexadecimal digits, high word first.
  std::string ToString() const;
  // The inverse of ToString (either case); nothing for any other text.
  static std::optional<Token> FromString(std::string_view string_representation);

  constexpr auto operator<=>(const Token&) const = default;

 private:
  uint64_t high_ = 0;
  uint64_t low_ = 0;
};

}  // namespace base

template <>
struct std::hash<base::Token> {
  size_t operator()(const base::Token& token) const noexcept {
    return std::hash<uint64_t>()(token.high()) * 31 +
           std::hash<uint64_t>()(token.low());
  }
};

#endif  // BASE_TOKEN_H_
