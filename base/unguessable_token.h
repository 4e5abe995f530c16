// A random 128-bit token that is hard to guess and never zero. Holders may
// use it as a capability; it is not for data that must stay secret.

#ifndef BASE_UNGUESSABLE_TOKEN_H_
#define BASE_UNGUESSABLE_TOKEN_H_

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "base/token.h"

namespace base {

class UnguessableToken {
 public:
  // An empty token; is_empty() is true.
  UnguessableToken() = default;

  static UnguessableToken Create();
  // For tokens received over IPC: (0, 0) is not a valid token.
  static std::optional<UnguessableToken> Deserialize(uint64_t high,
                                                     uint64_t low);

  uint64_t GetHighForSerialization() const { return token_.high(); }
  uint64_t GetLowForSerialization() const { return token_.low(); }
  bool is_empty() const { return token_.is_zero(); }
  explicit operator bool() const { return !is_empty(); }
  std::string ToString() const { return token_.ToString(); }
  const Token& token() const { return token_; }

  auto operator<=>(const UnguessableToken&) const = default;

 private:
  explicit UnguessableToken(const Token& token) : token_(token) {}

  Token token_;
};

std::ostream& operator<<(std::ostream& out, const UnguessableToken& token);

}  // namespace base

template <>
struct std::hash<base::UnguessableToken> {
  size_t operator()(const base::UnguessableToken& token) const noexcept {
    return std::hash<base::Token>()(token.token());
  }
};

#endif  // BASE_UNGUESSABLE_TOKEN_H_
