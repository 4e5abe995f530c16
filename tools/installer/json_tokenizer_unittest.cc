/*
 * Runs the tokenizer on small texts, first without an array to get a count and then with an array,
 * and compares the results. The two can differ: unbalanced brackets pass the counting run and fail
 * only when tokens are stored.
 */
#include "tools/installer/json_tokenizer.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace installer {
namespace {

struct TokenizeCase {
  const char* label;
  std::string text;
  int counted;  // Without a token array.
  int filled;   // With an array of exactly `counted` tokens.
};

TEST(JsonTokenizerTest, CountsAndFills) {
  // The NUL case gives its length explicitly, since the string would otherwise be cut at the NUL.
  // The unclosed object behind it must not be seen.
  const TokenizeCase kCases[] = {
      {"object", R"({"a": 1, "b": [true, "x"]})", 7, 7},
      {"empty", "", 0, 0},
      {"nul ends the scan", std::string("{}\0{\"x", 6), 1, 1},
      {"unclosed object", R"({"a": 1)", 3, kJsonIncomplete},
      {"unclosed string", R"({"a)", kJsonIncomplete, kJsonIncomplete},
      {"stray closer", "}", 0, kJsonInvalid},
      {"mismatched closer", "[}", 1, kJsonInvalid},
      {"bad escape", R"({"a": "\q"})", kJsonInvalid, kJsonInvalid},
      {"unicode escape", R"({"a": "\u00e9"})", 3, 3},
      {"bad unicode escape", R"({"a": "\u00g1"})", kJsonInvalid, kJsonInvalid},
      {"escape cut by the end", R"("\u12)", kJsonIncomplete, kJsonIncomplete},
      {"backslash at the end", R"("ab\)", kJsonIncomplete, kJsonIncomplete},
      {"control byte in primitive", "{\"a\": tr\x01ue}", kJsonInvalid,
       kJsonInvalid},
      {"non-ascii byte in primitive", "[1\xc3\xa9]", kJsonInvalid,
       kJsonInvalid},
      {"bare words", "{a: b}", 3, 3},
  };
  for (const TokenizeCase& c : kCases) {
    SCOPED_TRACE(c.label);
    JsonTokenizer counter;
    EXPECT_EQ(JsonTokenize(&counter, c.text.data(), c.text.size(), nullptr, 0),
              c.counted);
    if (c.counted < 0) continue;
    // The spare element keeps data() from being null when the count is 0. A null array would
    // select counting, and the stray closer would then go unnoticed.
    std::vector<JsonToken> tokens(c.counted + 1);
    JsonTokenizer filler;
    EXPECT_EQ(JsonTokenize(&filler, c.text.data(), c.text.size(), tokens.data(),
                           c.counted),
              c.filled);
  }
}

// Ends are exclusive, so the outer object ends at 27, the length of the text. Its size is 4: two
// keys and two values.
TEST(JsonTokenizerTest, TokenOffsetsAndSizes) {
  const std::string text = R"({"key": [12, "v"], "o": {}})";
  std::vector<JsonToken> tokens(7);
  JsonTokenizer state;
  ASSERT_EQ(JsonTokenize(&state, text.data(), text.size(), tokens.data(), 7),
            7);
  struct Expected {
    int32_t type, start, end, size;
  };
  const Expected kExpected[] = {
      {kJsonObject, 0, 27, 4},  {kJsonString, 2, 5, 0},
      {kJsonArray, 8, 17, 2},   {kJsonPrimitive, 9, 11, 0},
      {kJsonString, 14, 15, 0}, {kJsonString, 20, 21, 0},
      {kJsonObject, 24, 26, 0},
  };
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tokens[i].type, kExpected[i].type);
    EXPECT_EQ(tokens[i].start, kExpected[i].start);
    EXPECT_EQ(tokens[i].end, kExpected[i].end);
    EXPECT_EQ(tokens[i].size, kExpected[i].size);
  }
}

// The text has three tokens, so the object and the key fit and the value 1 does not.
TEST(JsonTokenizerTest, FullTokenArrayIsReported) {
  const std::string text = R"({"a": 1})";
  std::vector<JsonToken> tokens(2);
  JsonTokenizer state;
  EXPECT_EQ(JsonTokenize(&state, text.data(), text.size(), tokens.data(), 2),
            kJsonNoMemory);
}

}  // namespace
}  // namespace installer
