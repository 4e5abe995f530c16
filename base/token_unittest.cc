/*
 * Checks the text form, ordering and randomness of Token, then the non-zero rule that
 * UnguessableToken adds on top of it.
 */
#include "base/token.h"

#include <unordered_set>

#include "base/unguessable_token.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(TokenTest, StringRoundTrip) {
  // The two words differ, so swapping them would show in the text.
  Token token(0x0123456789ABCDEFu, 0xFEDCBA9876543210u);
  EXPECT_EQ(token.ToString(), "0123456789ABCDEFFEDCBA9876543210");
  EXPECT_EQ(Token::FromString(token.ToString()), token);
  EXPECT_EQ(Token::FromString("0123456789abcdeffedcba9876543210"), token);
  // One digit short, one too many, then texts of the right length that only the digit check can
  // reject: a sign, a prefix and a letter past F.
  const char* const bad[] = {
      "",
      "0123456789ABCDEFFEDCBA987654321",
      "0123456789ABCDEFFEDCBA98765432100",
      "+123456789ABCDEFFEDCBA9876543210",
      "0x23456789ABCDEFFEDCBA9876543210",
      "0123456789ABCDEFFEDCBA987654321G",
  };
  for (const char* text : bad) EXPECT_FALSE(Token::FromString(text)) << text;
  EXPECT_TRUE(Token().is_zero());
  EXPECT_LT(Token(1, 0), Token(1, 1));
  // The high word decides first, whatever the low word holds.
  EXPECT_LT(Token(0, 5), Token(1, 0));
  EXPECT_NE(Token::CreateRandom(), Token::CreateRandom());
}

TEST(UnguessableTokenTest, CreateAndDeserialize) {
  UnguessableToken empty;
  EXPECT_TRUE(empty.is_empty());
  EXPECT_FALSE(empty);

  UnguessableToken token = UnguessableToken::Create();
  EXPECT_FALSE(token.is_empty());
  std::optional<UnguessableToken> copy = UnguessableToken::Deserialize(
      token.GetHighForSerialization(), token.GetLowForSerialization());
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, token);

  // Only both words being zero is refused; one zero word is still a valid token.
  const struct {
    uint64_t high;
    uint64_t low;
    bool valid;
  } cases[] = {{0, 0, false}, {0, 1, true}, {1, 0, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(UnguessableToken::Deserialize(c.high, c.low).has_value(),
              c.valid);
  }
  // The copy hashes and compares equal to the original, so three entries leave two.
  std::unordered_set<UnguessableToken> set = {token, *copy,
                                              UnguessableToken::Create()};
  EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace base
