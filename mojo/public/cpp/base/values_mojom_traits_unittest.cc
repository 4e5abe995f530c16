/*
 * Encodes lists of dictionary members exactly as given, decodes them through the field codec and
 * compares the result with a dictionary built directly. The table covers sorted, reversed, mixed,
 * repeated, nested and empty input.
 */
#include "mojo/public/cpp/base/values_mojom_traits.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/values.h"
#include "mojo/test/dictionary_wire.h"
#include "mojo/test/field_round_trip.h"

namespace mojo {
namespace {

using Members = std::vector<std::pair<std::string, base::Value>>;

// Keeps order and repeats as written, which a Dict could not express; that is why the input is a
// vector of pairs.
Members MembersOf(std::vector<std::pair<const char*, int>> pairs) {
  Members members;
  for (const auto& [key, value] : pairs) {
    members.emplace_back(key, base::Value(value));
  }
  return members;
}

base::Value::Dict DictOf(std::vector<std::pair<const char*, int>> pairs) {
  base::Value::Dict dict;
  for (const auto& [key, value] : pairs) dict.Set(key, value);
  return dict;
}

// A peer may send a dictionary's members in any order; what arrives is the
// same dictionary.
TEST(ValuesMojomTraitsTest, DictionaryMembersInAnyOrder) {
  // Cloned twice below, as both the input and the expected value need their own copy.
  base::Value::Dict inner = DictOf({{"x", 1}, {"y", 2}});
  Members nested;
  nested.emplace_back("z", base::Value(3));
  nested.emplace_back("inner", base::Value(inner.Clone()));
  nested.emplace_back("a", base::Value(4));
  // Built in another order than the members above, so the comparison cannot pass by copying the
  // sent order.
  base::Value::Dict nested_expected = DictOf({{"a", 4}, {"z", 3}});
  nested_expected.Set("inner", inner.Clone());

  struct Case {
    const char* what;
    Members members;
    base::Value::Dict expected;
  } cases[] = {
      {"key order", MembersOf({{"a", 1}, {"b", 2}, {"c", 3}}),
       DictOf({{"a", 1}, {"b", 2}, {"c", 3}})},
      {"reverse order", MembersOf({{"c", 3}, {"b", 2}, {"a", 1}}),
       DictOf({{"a", 1}, {"b", 2}, {"c", 3}})},
      {"mixed order", MembersOf({{"b", 2}, {"", 0}, {"c", 3}, {"a", 1}}),
       DictOf({{"", 0}, {"a", 1}, {"b", 2}, {"c", 3}})},
      // The mojom map keeps the first of repeated keys.
      {"repeated key", MembersOf({{"b", 2}, {"a", 1}, {"b", 5}}),
       DictOf({{"a", 1}, {"b", 2}})},
      {"nested, out of order", std::move(nested), std::move(nested_expected)},
      {"empty", Members(), base::Value::Dict()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    base::Value back;
    // Asserted, because GetDict() below may only be called once a dictionary has really been
    // decoded.
    ASSERT_TRUE(
        test::DecodeField(test::EncodeDictionaryMembers(c.members), &back));
    ASSERT_TRUE(back.is_dict());
    EXPECT_EQ(back.GetDict(), c.expected);
  }
}

}  // namespace
}  // namespace mojo
