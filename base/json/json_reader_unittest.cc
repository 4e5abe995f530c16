/*
 * Checks the reader through its public functions: which texts it accepts and what value they give,
 * which it refuses and with what message and position, and how options and the depth limit change
 * that. The table tests print the failing text, since a bare failure inside a loop would not tell
 * which row caused it.
 */
#include "base/json/json_reader.h"

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

using std::string_literals::operator""s;

TEST(JSONReaderTest, AcceptsStrictJson) {
  struct Case {
    std::string json;
    Value expected;
  };
  // The lowest int is spelled -2147483647 - 1 because 2147483648 alone does not fit an int. The
  // long-number rows test the combined magnitude: a 1 with 309 zeros is 1e309, beyond a double,
  // but e-10 brings it back to 1e299. The escaped pair d83d de00 joins into one code point,
  // 0x10000 + (0x3d << 10) + 0x200 = 0x1F600, which takes four bytes in UTF-8.
  Case cases[] = {
      {"null", Value()},
      {"true", Value(true)},
      {" false ", Value(false)},
      {"0", Value(0)},
      {"-0", Value(0)},
      {"2147483647", Value(2147483647)},
      {"-2147483648", Value(-2147483647 - 1)},
      // Integers beyond 32 bits become doubles.
      {"2147483648", Value(2147483648.0)},
      {"-2147483649", Value(-2147483649.0)},
      {"12345678901234567890", Value(12345678901234567890.0)},
      {"1.0", Value(1.0)},
      {"1e2", Value(100.0)},
      {"-1.5E-3", Value(-0.0015)},
      {"5e-324", Value(5e-324)},  // the smallest denormal
      {"1e-400", Value(0.0)},     // underflow is zero
      {"-1e-1917090553", Value(0.0)},
      {"0.000000000000000000000000000001e310", Value(1e280)},
      {"1.7976931348623157e308", Value(1.7976931348623157e308)},
      // In range, although the exponent or the digits before the point
      // alone would not be.
      {"0e400", Value(0.0)},
      {"-0e400", Value(-0.0)},
      {"0.0e99999999999999999999", Value(0.0)},
      {"1" + std::string(309, '0') + "e-10", Value(1e299)},
      {"-1" + std::string(309, '0') + "e-10", Value(-1e299)},
      {std::string(400, '1') + "e-100", Value(1.1111111111111111e299)},
      {"0.1e309", Value(1e308)},
      {"\"\"", Value("")},
      {"\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", Value("a\"b\\c/d\b\f\n\r\t")},
      {"\"\\u00e9\\u20AC\"", Value("\xC3\xA9\xE2\x82\xAC")},
      {"\"\\ud83d\\ude00\"", Value("\xF0\x9F\x98\x80")},
      {"\"\\u0000\"", Value("\0"s)},
      {"\"caf\xC3\xA9\"", Value("caf\xC3\xA9")},
      {"\xEF\xBB\xBF[]", Value(Value::List())},  // byte-order mark skipped
      {"\t\r\n {}\n", Value(Value::Dict())},
  };
  for (const Case& c : cases) {
    JSONReader::ValueWithError result =
        JSONReader::ReadAndReturnValueWithError(c.json);
    // ASSERT, since the next line dereferences the optional; one refused row therefore ends the
    // test, with the reader's message shown.
    ASSERT_TRUE(result.value) << c.json << ": " << result.error_message;
    EXPECT_EQ(*result.value, c.expected) << c.json;
  }
}

TEST(JSONReaderTest, BuildsNestedContainers) {
  std::optional<Value> value = JSONReader::Read(
      R"({"b": [1, 2.5, "x", null, {"c": true}], "a": {}, "a": {"k": 1}})");
  ASSERT_TRUE(value);
  const Value::Dict& dict = value->GetDict();
  EXPECT_EQ(dict.FindIntByDottedPath("a.k"), 1);  // the last "a" wins
  const Value::List* list = dict.FindList("b");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 5u);
  EXPECT_TRUE((*list)[0].is_int());
  EXPECT_TRUE((*list)[1].is_double());
  EXPECT_TRUE((*list)[3].is_none());
  EXPECT_EQ((*list)[4].GetDict().FindBool("c"), true);

  EXPECT_TRUE(JSONReader::ReadDict("{\"k\":1}"));
  // Valid JSON, but its root is a list, so there is no dictionary to return.
  EXPECT_FALSE(JSONReader::ReadDict("[1]"));
}

TEST(JSONReaderTest, RejectsWhatStrictJsonForbids) {
  struct Case {
    std::string json;
    const char* message;
  };
  // The suffix s on the last rows keeps the text past the embedded null; without it the first of
  // them would shrink to {}, which is valid. ED A0 80 would encode the surrogate D800, and F4 90
  // 80 80 the value 0x110000, one past the Unicode limit. D48D is an ordinary character, not a
  // high surrogate, so the DE00 after it stands alone. In 01 the number ends after the 0, which
  // leaves the 1 as data after the root.
  const Case cases[] = {
      {"", "Unexpected token."},
      {"   ", "Unexpected token."},
      {"[1,]", "Trailing comma not allowed."},
      {"{\"a\":1,}", "Trailing comma not allowed."},
      {"{\"a\":1 , \n }", "Trailing comma not allowed."},
      {"[1] // comment", "Unexpected data after root element."},
      {"/* c */ 1", "Unexpected token."},
      {"{a:1}", "Dictionary keys must be quoted."},
      {"{'a':1}", "Dictionary keys must be quoted."},
      {"[1 2]", "Syntax error."},
      {"{\"a\" 1}", "Syntax error."},
      {"\"unterminated", "Syntax error."},
      {"\"\\x41\"", "Invalid escape sequence."},
      {"\"\\u12G4\"", "Invalid escape sequence."},
      {"\"\\ud800\"", "Invalid escape sequence."},  // lone surrogate
      {"\"\\udc00\\ud800\"", "Invalid escape sequence."},
      {"\"\\ude00\"", "Invalid escape sequence."},  // lone low surrogate
      {"[\"\\ud48d\\ude00\"]", "Invalid escape sequence."},
      {"{\"\\udfff\":1}", "Invalid escape sequence."},
      {"\"tab\there\"", "Invalid escape sequence."},  // raw control char
      {"\"\xFF\"", "Unsupported encoding. JSON must be UTF-8."},
      {"\"\xC0\xAF\"", "Unsupported encoding. JSON must be UTF-8."},  // overlong
      {"\"\xED\xA0\x80\"", "Unsupported encoding. JSON must be UTF-8."},
      {"\"\xF4\x90\x80\x80\"", "Unsupported encoding. JSON must be UTF-8."},
      {"\"\xE2\x82\"", "Unsupported encoding. JSON must be UTF-8."},
      {"01", "Unexpected data after root element."},
      {"1.", "Syntax error."},
      {"1e", "Syntax error."},
      {".5", "Unexpected token."},
      {"+1", "Unexpected token."},
      {"NaN", "Unexpected token."},
      {"Infinity", "Unexpected token."},
      {"1e400", "Number cannot be represented."},
      {"10e308", "Number cannot be represented."},
      {"-1.8e308", "Number cannot be represented."},
      {"1" + std::string(309, '0'), "Number cannot be represented."},
      {"[0e400, 1e400]", "Number cannot be represented."},
      {"[0e400 1]", "Syntax error."},
      {"tru", "Unexpected token."},
      {"[1] [2]", "Unexpected data after root element."},
      {"{}\0{}"s, "Unexpected data after root element."},
      {"[\"a\0\"]"s, "Syntax error."},
  };
  for (const Case& c : cases) {
    JSONReader::ValueWithError result =
        JSONReader::ReadAndReturnValueWithError(c.json);
    EXPECT_FALSE(result.value) << c.json;
    // A substring search, because the message begins with the line and column.
    EXPECT_NE(result.error_message.find(c.message), std::string::npos)
        << c.json << " gave: " << result.error_message;
  }
}

// Lists are assembled when they close, keys are read in place: nesting in
// every order, escaped keys, and one document after a longer one.
TEST(JSONReaderTest, ListsAndKeysAcrossNesting) {
  std::optional<Value> value = JSONReader::Read(
      R"([[1, [2, 3], []], {"l": [4, [5], {"e\"k\u00e9y": [[]]}], "z": 6},)"
      R"( 7])");
  ASSERT_TRUE(value);
  // The expected tree is built from the inside out, because a finished list or dictionary is moved
  // into its parent: inner is [1, [2, 3], []], and l is [4, [5], {key: [[]]}].
  Value::List inner;
  inner.Append(1);
  Value::List two_three;
  two_three.Append(2);
  two_three.Append(3);
  inner.Append(std::move(two_three));
  inner.Append(Value::List());
  Value::List five;
  five.Append(5);
  Value::List empty_in_list;
  empty_in_list.Append(Value::List());
  Value::Dict escaped;
  escaped.Set("e\"k\xC3\xA9y", std::move(empty_in_list));
  Value::List l;
  l.Append(4);
  l.Append(std::move(five));
  l.Append(std::move(escaped));
  Value::Dict dict;
  dict.Set("l", std::move(l));
  dict.Set("z", 6);
  Value::List expected;
  expected.Append(std::move(inner));
  expected.Append(std::move(dict));
  expected.Append(7);
  EXPECT_EQ(*value, Value(std::move(expected)));

  // An element left over from the longer read above would show up here as a longer list.
  Value::List one;
  one.Append(1);
  EXPECT_EQ(JSONReader::Read("[1]"), Value(std::move(one)));
}

// Numbers the parser's own range check refuses are read again in their
// shortest form; strings that look like them stay as they are.
TEST(JSONReaderTest, InRangeNumbersBesideLookalikeStrings) {
  // 0e400 appears as a key, as a string and as a bare number, and only the last may turn into 0.0.
  // One string holds an escaped quote followed by 100.0: code that took that quote for the end of
  // the string would see a number there. 2147483648e0 must become a double, while 7 stays an
  // integer.
  std::optional<Value> value = JSONReader::Read(
      R"({"0e400": ["0e400", 0e400, "\"100.0", 100.0, 2147483648e0, 7],)"
      R"( "k": [true, 1]})");
  ASSERT_TRUE(value);
  Value::List list;
  list.Append("0e400");
  list.Append(0.0);
  list.Append("\"100.0");
  list.Append(100.0);
  list.Append(2147483648.0);
  list.Append(7);
  Value::List k;
  k.Append(true);
  k.Append(1);
  Value::Dict expected;
  expected.Set("0e400", std::move(list));
  expected.Set("k", std::move(k));
  EXPECT_EQ(*value, Value(std::move(expected)));
}

TEST(JSONReaderTest, BadUtf8IsFoundAfterLongAsciiRuns) {
  for (std::string json :
       {"{\"0123456789abcdef0123\xFF\": 1}"s,
        "[\"0123456789abcdef\", \"0123456\xE2\x82\"]"s,
        "[\"0123456789abcdef\"] \xC3"s}) {
    JSONReader::ValueWithError result =
        JSONReader::ReadAndReturnValueWithError(json);
    EXPECT_FALSE(result.value) << json;
  }
  // The brace is column 1, the quote column 2 and the twenty ASCII characters columns 3 to 22, so
  // the bad byte is at 23.
  JSONReader::ValueWithError result = JSONReader::ReadAndReturnValueWithError(
      "{\"0123456789abcdef0123\xFF\": 1}");
  EXPECT_EQ(result.error_message,
            "Line: 1, column: 23, Unsupported encoding. JSON must be UTF-8.");
}

TEST(JSONReaderTest, ErrorNamesLineAndColumn) {
  struct Case {
    const char* json;
    int line;
    int column;
  } cases[] = {
      {"[1,]", 1, 4},
      {"{\n  \"a\": 1,\n  \"b\": x\n}", 3, 8},
      {"[1] 2", 1, 5},
      {"[0e400,\n 1e400]", 2, 2},
  };
  for (const Case& c : cases) {
    JSONReader::ValueWithError result =
        JSONReader::ReadAndReturnValueWithError(c.json);
    EXPECT_EQ(result.error_line, c.line) << c.json;
    EXPECT_EQ(result.error_column, c.column) << c.json;
    // rfind with start 0 can match only at index 0, so this tests that the message starts with the
    // prefix.
    EXPECT_EQ(result.error_message.rfind("Line: " + std::to_string(c.line) +
                                             ", column: " +
                                             std::to_string(c.column) + ", ",
                                         0),
              0u)
        << result.error_message;
  }
}

TEST(JSONReaderTest, TrailingCommasOnlyWhenAllowed) {
  for (const char* json : {"[1,2,]", "{\"a\":[],}"}) {
    EXPECT_FALSE(JSONReader::Read(json)) << json;
    EXPECT_TRUE(JSONReader::Read(json, JSON_ALLOW_TRAILING_COMMAS)) << json;
  }
  // Still only one, and never alone.
  for (const char* json : {"[1,,]", "[,]", "{,}"}) {
    EXPECT_FALSE(JSONReader::Read(json, JSON_ALLOW_TRAILING_COMMAS)) << json;
  }
}

TEST(JSONReaderTest, DepthLimit) {
  // nested(3) is [[[]]], so the argument is the number of levels open at once.
  const auto nested = [](int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_TRUE(JSONReader::Read(nested(200)));
  JSONReader::ValueWithError too_deep =
      JSONReader::ReadAndReturnValueWithError(nested(201));
  EXPECT_FALSE(too_deep.value);
  EXPECT_NE(too_deep.error_message.find("Too much nesting."),
            std::string::npos);
  EXPECT_TRUE(JSONReader::Read(nested(3), JSON_PARSE_RFC, 3));
  EXPECT_FALSE(JSONReader::Read(nested(4), JSON_PARSE_RFC, 3));
  // Dictionaries count as well: three levels against a limit of 2.
  EXPECT_FALSE(JSONReader::Read("{\"a\":{\"b\":{}}}", JSON_PARSE_RFC, 2));
  // A scalar opens no container, so even a limit of 0 admits it.
  EXPECT_TRUE(JSONReader::Read("1", JSON_PARSE_RFC, 0));
  // A caller cannot lift the limit past the default.
  EXPECT_FALSE(JSONReader::Read(nested(100000), JSON_PARSE_RFC, 1000000));
}

}  // namespace
}  // namespace base
