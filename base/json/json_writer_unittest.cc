/*
 * Checks the text the writer produces: scalars, string escaping, compact and pretty layout,
 * left-out binaries, the depth limit, and that text in the writer's own form survives a trip
 * through the reader unchanged. Compact is the shared helper for the default options, and
 * NestedSample supplies the tree that both layout tests compare character by character.
 */
#include "base/json/json_writer.h"

#include <cstring>
#include <string>

#include "base/json/json_reader.h"
#include "base/json/string_escape.h"
#include "gtest/gtest.h"

namespace base {
namespace {

using std::string_literals::operator""s;

// A failed write is reported here and gives an empty string, so the caller's comparison fails as
// well.
std::string Compact(const Value& value) {
  std::string json;
  EXPECT_TRUE(JSONWriter::Write(value, &json));
  return json;
}

TEST(JSONWriterTest, Scalars) {
  struct Case {
    Value value;
    const char* json;
  };
  // The rows around 1e21 and 1e-7 mark where the number text changes to exponent form; 1e+21 gets
  // no .0 because the exponent already marks a double.
  const Case cases[] = {
      {Value(), "null"},
      {Value(true), "true"},
      {Value(-42), "-42"},
      // Doubles keep ".0" when integral so they read back as doubles.
      {Value(42.0), "42.0"},
      {Value(-0.0), "0.0"},
      {Value(0.5), "0.5"},
      {Value(-0.25), "-0.25"},
      {Value(1.1), "1.1"},
      {Value(0.1 + 0.2), "0.30000000000000004"},
      {Value(1e20), "100000000000000000000.0"},
      {Value(1e21), "1e+21"},
      {Value(1.5e300), "1.5e+300"},
      {Value(0.000001), "0.000001"},
      {Value(1e-7), "1e-7"},
      {Value(-1.25e-10), "-1.25e-10"},
      {Value(2147483648.0), "2147483648.0"},
      {Value("plain"), "\"plain\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compact(c.value), c.json);
  }
}

TEST(JSONWriterTest, StringEscaping) {
  struct Case {
    std::string in;
    const char* out;
  };
  // The literals after FF are split because b is a hex digit and would join the escape. Of the
  // script tag only the opening angle bracket is escaped. A cut-off E2 82 gives one replacement
  // character, whereas ED A0 80 gives three, one for each byte.
  const Case cases[] = {
      {"\"\\/", R"("\"\\/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"\x01\x1f\x7f"s, "\"\\u0001\\u001F\x7f\""},
      {"a\0b"s, R"("a\u0000b")"},
      {"<script>", R"("\u003Cscript>")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      // Invalid UTF-8 becomes U+FFFD, one per broken sequence.
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compact(Value(c.in)), c.out);
    // The size counted without writing is the size written.
    EXPECT_EQ(EscapedJSONStringSize(c.in, true), strlen(c.out)) << c.out;
    EXPECT_EQ(EscapedJSONStringSize(c.in, false), strlen(c.out) - 2);
  }
  std::string out;
  EXPECT_TRUE(EscapeJSONString("ok", false, &out));
  EXPECT_EQ(out, "ok");
  EXPECT_FALSE(EscapeJSONString("\xFF", false, &out));
  EXPECT_EQ(GetQuotedJSONString("a\"b"), R"("a\"b")");
}

Value::Dict NestedSample() {
  Value::Dict inner;
  inner.Set("inner int", 10);
  Value::List list;
  list.Append(std::move(inner));
  list.Append(Value::Dict());
  list.Append(Value::List());
  list.Append(true);
  Value::Dict root;
  // Set before a.b, so the sorted output cannot come from insertion order.
  root.Set("list", std::move(list));
  root.Set("a.b", 1.5);  // keys are written as they are
  return root;
}

TEST(JSONWriterTest, CompactHasNoWhitespaceAndSortedKeys) {
  EXPECT_EQ(Compact(Value(NestedSample())),
            R"({"a.b":1.5,"list":[{"inner int":10},{},[],true]})");
}

TEST(JSONWriterTest, PrettyPrint) {
  std::string json;
  ASSERT_TRUE(JSONWriter::WriteWithOptions(
      NestedSample(), JSONWriter::OPTIONS_PRETTY_PRINT, &json));
  // Lists add no indentation: inner int sits in the second dictionary level and gets 2 * 3 = 6
  // spaces. An empty list shows the space after its opening bracket and the one before its closing
  // bracket side by side.
  EXPECT_EQ(json,
            "{\n"
            "   \"a.b\": 1.5,\n"
            "   \"list\": [ {\n"
            "      \"inner int\": 10\n"
            "   }, {\n"
            "   }, [  ], true ]\n"
            "}\n");
  ASSERT_TRUE(JSONWriter::WriteWithOptions(
      Value(3), JSONWriter::OPTIONS_PRETTY_PRINT, &json));
  EXPECT_EQ(json, "3\n");
}

TEST(JSONWriterTest, BinaryValues) {
  Value::Dict dict;
  dict.Set("blob", Value::BlobStorage{1, 2});
  dict.Set("n", 1);
  Value::List list;
  list.Append(Value::BlobStorage{});
  list.Append(2);
  dict.Set("list", std::move(list));

  std::string json = "stale";
  EXPECT_FALSE(JSONWriter::Write(dict, &json));
  EXPECT_EQ(json, "");
  ASSERT_TRUE(JSONWriter::WriteWithOptions(
      dict, JSONWriter::OPTIONS_OMIT_BINARY_VALUES, &json));
  // The key blob sorts first and a blob leads the list, so a stray leading comma would show in
  // either.
  EXPECT_EQ(json, R"({"list":[2],"n":1})");
}

TEST(JSONWriterTest, OmitDoubleTypePreservation) {
  Value::List list;
  list.Append(3.0);
  list.Append(-1e15);
  list.Append(0.5);
  std::string json;
  ASSERT_TRUE(JSONWriter::WriteWithOptions(
      list, JSONWriter::OPTIONS_OMIT_DOUBLE_TYPE_PRESERVATION, &json));
  EXPECT_EQ(json, "[3,-1000000000000000,0.5]");
}

TEST(JSONWriterTest, DepthLimit) {
  const auto nested = [](int depth) {
    Value value(Value::Type::LIST);
    // The value starts as one empty list, so depth - 1 wraps give depth levels.
    for (int i = 1; i < depth; ++i) {
      Value::List outer;
      outer.Append(std::move(value));
      value = Value(std::move(outer));
    }
    return value;
  };
  EXPECT_TRUE(WriteJson(nested(200)));
  EXPECT_FALSE(WriteJson(nested(201)));
  EXPECT_TRUE(WriteJson(nested(2), 2));
  EXPECT_FALSE(WriteJson(nested(3), 2));
}

TEST(JSONWriterTest, RoundTripsThroughReader) {
  const char* texts[] = {
      R"({"a":[1,2.5,"x\n",null,true,{"b":{}}],"c":-2147483648})",
      R"([0.1,1e-7,1e+21,123456789012.0,"\u003C\u2028"])",
  };
  for (const char* text : texts) {
    std::optional<Value> value = JSONReader::Read(text);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(Compact(*value), text);
  }
}

}  // namespace
}  // namespace base
