/*
 * Builds tokens that are never zero, since zero stands for the empty token: creation draws again
 * on zero, and deserialization refuses it.
 */
#include "base/unguessable_token.h"

namespace base {

UnguessableToken UnguessableToken::Create() {
  Token token;
  do {
    token = Token::CreateRandom();
  } while (token.is_zero());
  return UnguessableToken(token);
}

std::optional<UnguessableToken> UnguessableToken::Deserialize(uint64_t high,
                                                              uint64_t low) {
  // Keeps a received value from producing an empty token inside an engaged optional.
  if (high == 0 && low == 0) return std::nullopt;
  return UnguessableToken(Token(high, low));
}

std::ostream& operator<<(std::ostream& out, const UnguessableToken& token) {
  return out << "(" << token.ToString() << ")";
}

}  // namespace base
