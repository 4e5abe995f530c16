#include "base/values.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/check.h"
#include "base/json/json_reader.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(ValuesTest, TypeNames) {
  const std::pair<Value, const char*> cases[] = {
      {Value(), "null"},
      {Value(true), "boolean"},
      {Value(1), "integer"},
      {Value(1.5), "double"},
      {Value("s"), "string"},
      {Value(Value::BlobStorage{1}), "binary"},
      {Value(Value::Dict()), "dictionary"},
      {Value(Value::List()), "list"},
  };
  for (const auto& [value, name] : cases) {
    EXPECT_STREQ(Value::GetTypeName(value.type()), name);
  }
}

TEST(ValuesTest, TypedAccessorsMatchOnlyTheirType) {
  Value i(7);
  EXPECT_EQ(i.GetIfInt(), 7);
  EXPECT_EQ(i.GetIfDouble(), 7.0);  // an int reads as a double
  EXPECT_EQ(i.GetIfBool(), std::nullopt);
  EXPECT_EQ(i.GetIfString(), nullptr);

  Value d(2.5);
  EXPECT_EQ(d.GetIfInt(), std::nullopt);  // but a double never as an int
  EXPECT_EQ(d.GetDouble(), 2.5);

  Value b(false);
  EXPECT_EQ(b.GetIfBool(), false);
  EXPECT_EQ(b.GetIfInt(), std::nullopt);

  // Pointers other than const char* do not turn into booleans; a literal is
  // a string.
  EXPECT_TRUE(Value("x").is_string());
  EXPECT_TRUE(Value(std::string("x")).is_string());
}

TEST(ValuesTest, NonFiniteDoubleBecomesZero) {
  EXPECT_EQ(Value(std::numeric_limits<double>::infinity()).GetDouble(), 0.0);
  EXPECT_EQ(Value(std::numeric_limits<double>::quiet_NaN()).GetDouble(), 0.0);
}

TEST(ValuesTest, EqualityComparesTypeAndContent) {
  EXPECT_EQ(Value(), Value());
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(Value(0), Value(false));
  EXPECT_NE(Value("1"), Value(1));

  Value::Dict a;
  a.Set("x", 1);
  a.SetByDottedPath("y.z", "s");
  Value::Dict b;
  b.SetByDottedPath("y.z", "s");
  b.Set("x", 1);
  EXPECT_EQ(a, b);  // insertion order does not matter
  b.Set("x", 2);
  EXPECT_NE(a, b);

  Value::List l1;
  l1.Append(1);
  l1.Append("two");
  Value::List l2;
  l2.Append("two");
  l2.Append(1);
  EXPECT_NE(l1, l2);  // list order does
}

TEST(ValuesTest, CloneIsDeepAndIndependent) {
  Value::Dict original;
  original.SetByDottedPath("a.b", 1);
  Value::List list;
  list.Append(Value::BlobStorage{1, 2, 3});
  original.Set("list", std::move(list));

  Value::Dict copy = original.Clone();
  EXPECT_EQ(copy, original);
  copy.SetByDottedPath("a.b", 2);
  copy.FindList("list")->Append(true);
  EXPECT_EQ(original.FindIntByDottedPath("a.b"), 1);
  EXPECT_EQ(original.FindList("list")->size(), 1u);
}

TEST(ValuesTest, DictIteratesInSortedKeyOrder) {
  Value::Dict dict;
  for (const char* key : {"b", "a", "B", "aa", ""}) {
    dict.Set(key, true);
  }
  std::vector<std::string> keys;
  for (const auto& [key, value] : dict) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"", "B", "a", "aa", "b"}));
}

TEST(ValuesTest, DictFindersAndSet) {
  Value::Dict dict;
  dict.Set("int", 3);
  dict.Set("double", 0.5);
  dict.Set("bool", true);
  dict.Set("string", "text");
  dict.Set("dict", Value::Dict());
  dict.Set("list", Value::List());
  dict.Set("a.b", 1);  // a plain key may hold a dot

  EXPECT_EQ(dict.FindInt("int"), 3);
  EXPECT_EQ(dict.FindDouble("int"), 3.0);
  EXPECT_EQ(dict.FindDouble("double"), 0.5);
  EXPECT_EQ(dict.FindInt("double"), std::nullopt);
  EXPECT_EQ(dict.FindBool("bool"), true);
  ASSERT_NE(dict.FindString("string"), nullptr);
  EXPECT_EQ(*dict.FindString("string"), "text");
  EXPECT_NE(dict.FindDict("dict"), nullptr);
  EXPECT_NE(dict.FindList("list"), nullptr);
  EXPECT_EQ(dict.FindDict("list"), nullptr);
  EXPECT_EQ(dict.Find("missing"), nullptr);
  EXPECT_EQ(dict.FindInt("a.b"), 1);
  EXPECT_EQ(dict.FindIntByDottedPath("a.b"), std::nullopt);

  dict.Set("int", "now a string");  // replaces whatever was there
  EXPECT_EQ(dict.FindInt("int"), std::nullopt);
  EXPECT_EQ(dict.size(), 7u);

  EXPECT_TRUE(dict.Remove("int"));
  EXPECT_FALSE(dict.Remove("int"));
  std::optional<Value> extracted = dict.Extract("bool");
  ASSERT_TRUE(extracted);
  EXPECT_EQ(*extracted, Value(true));
  EXPECT_FALSE(dict.contains("bool"));
}

// A member's value stays where it is while other members are added and
// removed, however the dictionary was made (one by one, cloned, or all at
// once as the JSON reader does).
TEST(ValuesTest, MemberValuesStayPutWhileOthersComeAndGo) {
  const auto one_by_one = [] {
    Value::Dict dict;
    for (const char* key : {"m", "c", "x", "a"}) dict.Set(key, key);
    return dict;
  };
  const auto all_at_once = [] {
    std::vector<std::pair<std::string_view, Value>> members;
    for (const char* key : {"m", "c", "x", "a"}) {
      members.emplace_back(key, Value(key));
    }
    return Value::Dict::FromMembers(members);
  };
  const auto cloned = [&] { return one_by_one().Clone(); };
  for (const auto& make : {std::function<Value::Dict()>(one_by_one),
                           std::function<Value::Dict()>(all_at_once),
                           std::function<Value::Dict()>(cloned)}) {
    Value::Dict dict = make();
    Value* m = dict.Find("m");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(dict.Remove("c"));
    // Into the room "c" left, then well beyond it.
    for (int i = 0; i < 100; ++i) {
      dict.Set((i % 2 ? "b" : "y") + std::to_string(i), i);
    }
    EXPECT_TRUE(dict.Extract("x"));
    EXPECT_TRUE(dict.Remove("y0"));
    dict.Set("m", "changed in place");

    EXPECT_EQ(dict.Find("m"), m);
    EXPECT_EQ(*m, Value("changed in place"));
    EXPECT_EQ(dict.size(), 101u);  // a, m and 99 of the new ones
    std::vector<std::string> keys;
    for (const auto& [key, value] : dict) keys.push_back(key);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(dict.Clone(), dict);
  }
}

TEST(ValuesTest, FromMembersSortsAndKeepsTheLastOfRepeatedKeys) {
  // Enough members that an unstable sort would mix up repeated keys.
  std::vector<std::pair<std::string_view, Value>> members;
  const char* const keys[] = {"k2", "k0", "k1"};
  for (int i = 0; i < 300; ++i) members.emplace_back(keys[i % 3], Value(i));
  Value::Dict dict = Value::Dict::FromMembers(members);
  Value::Dict expected;
  expected.Set("k0", 298);
  expected.Set("k1", 299);
  expected.Set("k2", 297);
  EXPECT_EQ(dict, expected);

  std::vector<std::pair<std::string_view, Value>> none;
  EXPECT_TRUE(Value::Dict::FromMembers(none).empty());
}

// Assigning a dictionary's own member to it: the member is taken before
// the old members go.
TEST(ValuesTest, MoveAssigningAMemberToItsDictionary) {
  Value::Dict dict;
  dict.SetByDottedPath("inner.k", std::string(100, 'v'));
  dict.Set("other", 1);
  dict = std::move(*dict.FindDict("inner"));
  EXPECT_EQ(dict.size(), 1u);
  EXPECT_EQ(*dict.FindString("k"), std::string(100, 'v'));
}

// Assigning to a Value something that lives inside it, of the same type or
// another: the source is read before the container it lives in goes.
TEST(ValuesTest, MoveAssigningAPartOfAValueToIt) {
  const std::string long_text(100, 'v');  // on the heap, not inline
  const auto part_of_dict = [&](Value inner) {
    Value::Dict dict;
    dict.Set("other", 1);
    dict.Set("k", std::move(inner));
    return Value(std::move(dict));
  };
  const auto part_of_list = [&](Value inner) {
    Value::List list;
    list.Append(std::move(inner));
    list.Append(1);
    return Value(std::move(list));
  };
  const auto find_in_dict = [](Value& v) { return v.GetDict().Find("k"); };
  const auto find_in_list = [](Value& v) { return &v.GetList()[0]; };
  const auto dict_of_text = [&] {
    Value::Dict inner;
    inner.Set("t", long_text);
    return Value(std::move(inner));
  };
  const auto list_of_text = [&] {
    Value::List inner;
    inner.Append(long_text);
    return Value(std::move(inner));
  };
  struct Case {
    const char* what;
    std::function<Value(Value)> make;
    std::function<Value*(Value&)> part;
    std::function<Value()> inner;
  };
  const Case cases[] = {
      {"text in a dictionary", part_of_dict, find_in_dict,
       [&] { return Value(long_text); }},
      {"integer in a dictionary", part_of_dict, find_in_dict,
       [] { return Value(7); }},
      {"list in a dictionary", part_of_dict, find_in_dict, list_of_text},
      {"dictionary in a dictionary", part_of_dict, find_in_dict, dict_of_text},
      {"text in a list", part_of_list, find_in_list,
       [&] { return Value(long_text); }},
      {"dictionary in a list", part_of_list, find_in_list, dict_of_text},
      {"list in a list", part_of_list, find_in_list, list_of_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Value v = c.make(c.inner());
    v = std::move(*c.part(v));
    EXPECT_EQ(v, c.inner());
  }
}

// Inserting one of a list's own elements: the element inserted is the one
// named, whether or not the list has to grow.
TEST(ValuesTest, InsertingAnElementOfTheListIntoIt) {
  for (const size_t spare : {size_t{0}, size_t{4}}) {
    SCOPED_TRACE(spare);
    Value::List list;
    list.reserve(3 + spare);
    for (const char* text : {"first", "second", "third"}) list.Append(text);
    list.Insert(list.begin(), std::move(list[1]));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], Value("second"));
    EXPECT_EQ(list[1], Value("first"));
    EXPECT_EQ(list[3], Value("third"));
  }
}

// Set replacing a member with a part of that member's own value.
TEST(ValuesTest, SettingAMemberToAPartOfItself) {
  Value::Dict dict;
  dict.SetByDottedPath("k.t", std::string(100, 'v'));
  dict.Set("k", std::move(*dict.FindByDottedPath("k.t")));
  EXPECT_EQ(*dict.FindString("k"), std::string(100, 'v'));
}

// SetByDottedPath with a value moved out of a member that the path
// replaces on its way: the value is taken before the member goes.
TEST(ValuesTest, SettingAPathToAValueMovedOutOfIt) {
  const std::string long_text(100, 'v');  // on the heap, not inline
  const struct Case {
    const char* what;
    const char* start;  // JSON
    const char* from;   // dotted path; "a[0]" is element 0 of list a
    const char* to;
    const char* result;  // JSON
  } cases[] = {
      {"integer into a path through itself", R"({"x":5})", "x", "x.y",
       R"({"x":{"y":5}})"},
      {"text into a path through itself", R"({"x":"T"})", "x", "x.y",
       R"({"x":{"y":"T"}})"},
      {"list into a path through itself", R"({"a":["T",1]})", "a", "a.b",
       R"({"a":{"b":["T",1]}})"},
      {"list element into a path through its list", R"({"a":["T",1]})",
       "a[0]", "a.b", R"({"a":{"b":"T"}})"},
      {"inner text into a path through it", R"({"a":{"t":"T","k":1}})",
       "a.t", "a.t.u", R"({"a":{"k":1,"t":{"u":"T"}}})"},
  };
  const auto with_text = [&](std::string json) {
    for (size_t at; (at = json.find("\"T\"")) != std::string::npos;)
      json.replace(at, 3, "\"" + long_text + "\"");
    std::optional<Value::Dict> dict = JSONReader::ReadDict(json);
    CHECK(dict);
    return std::move(*dict);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Value::Dict dict = with_text(c.start);
    const std::string from = c.from;
    Value* source =
        from == "a[0]" ? &(*dict.FindList("a"))[0] : dict.FindByDottedPath(from);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(dict.SetByDottedPath(c.to, std::move(*source)), nullptr);
    EXPECT_EQ(dict, with_text(c.result));
  }
}

TEST(ValuesTest, FindByDottedPath) {
  Value::Dict dict;
  dict.SetByDottedPath("a.b.c", 1);
  dict.SetByDottedPath("a.s", "x");
  struct Case {
    const char* path;
    bool found;
  } cases[] = {
      {"a", true},       {"a.b", true},    {"a.b.c", true},
      {"a.s", true},     {"a.s.t", false},  // strings have no members
      {"a.b.c.d", false}, {"b", false},     {"a..b", false},
      {"", false},       {".a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dict.FindByDottedPath(c.path) != nullptr, c.found) << c.path;
  }
  EXPECT_EQ(dict.FindIntByDottedPath("a.b.c"), 1);
  EXPECT_EQ(dict.FindDoubleByDottedPath("a.b.c"), 1.0);
  EXPECT_NE(dict.FindDictByDottedPath("a.b"), nullptr);
}

TEST(ValuesTest, SetByDottedPathReplacesNonDictIntermediates) {
  Value::Dict dict;
  dict.Set("a", 5);
  dict.SetByDottedPath("b.c", "keep");
  ASSERT_NE(dict.SetByDottedPath("a.x.y", true), nullptr);
  EXPECT_EQ(dict.FindBoolByDottedPath("a.x.y"), true);
  dict.SetByDottedPath("b.d", 2);
  EXPECT_EQ(*dict.FindStringByDottedPath("b.c"), "keep");  // siblings stay
  EXPECT_EQ(dict.SetByDottedPath("", 1), nullptr);
}

TEST(ValuesTest, RemoveByDottedPathDropsEmptiedParents) {
  Value::Dict dict;
  dict.SetByDottedPath("a.b.c", 1);
  dict.SetByDottedPath("x.y", 1);
  dict.SetByDottedPath("x.z", 2);

  EXPECT_TRUE(dict.RemoveByDottedPath("a.b.c"));
  EXPECT_FALSE(dict.contains("a"));  // "a.b" and then "a" became empty

  EXPECT_TRUE(dict.RemoveByDottedPath("x.y"));
  EXPECT_EQ(dict.FindIntByDottedPath("x.z"), 2);  // "x" still has a member

  EXPECT_FALSE(dict.RemoveByDottedPath("x.missing"));
  EXPECT_FALSE(dict.RemoveByDottedPath("x.z.deeper"));
  EXPECT_TRUE(dict.contains("x"));

  // An empty dictionary that was there before is not the removal's doing.
  dict.Set("empty", Value::Dict());
  EXPECT_FALSE(dict.RemoveByDottedPath("empty.none"));
  EXPECT_TRUE(dict.contains("empty"));

  std::optional<Value> taken = dict.ExtractByDottedPath("x.z");
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, Value(2));
  EXPECT_FALSE(dict.contains("x"));
}

TEST(ValuesTest, ListOperations) {
  Value::List list;
  list.Append(1);
  list.Append("s");
  list.Append(1);
  list.Insert(list.begin(), Value(false));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list.front(), Value(false));
  EXPECT_EQ(list[1], Value(1));
  EXPECT_TRUE(list.contains(Value("s")));
  EXPECT_FALSE(list.contains(Value(1.0)));
  EXPECT_EQ(list.EraseValue(Value(1)), 2u);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(list.back(), Value("s"));
}

TEST(ValuesTest, TakeMovesContentOut) {
  Value v(std::string(100, 'x'));
  std::string s = std::move(v).TakeString();
  EXPECT_EQ(s.size(), 100u);

  Value::Dict dict;
  dict.Set("k", 1);
  Value holder(std::move(dict));
  Value::Dict back = std::move(holder).TakeDict();
  EXPECT_EQ(back.FindInt("k"), 1);
}

TEST(ValuesDeathTest, WrongTypeGetterIsFatal) {
  Value v("string");
  EXPECT_DEATH(v.GetInt(), "Check failed: is_int\\(\\)\\. value is string");
  Value::List list;
  EXPECT_DEATH(list[0], "Check failed: index < storage_.size\\(\\)");
}

}  // namespace
}  // namespace base
