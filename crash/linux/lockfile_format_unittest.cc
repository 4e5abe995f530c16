/*
 * Checks the parsing and writing of both bookkeeping files on texts held in memory, without
 * touching the disk. Lock-file cases compare the dumps that were kept and the line numbers that
 * were refused, so a line that is lost silently shows up as well as one wrongly accepted. Written
 * text is compared byte for byte, and metadata cases check only whether the text is accepted.
 */
#include "crash/linux/lockfile_format.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace ondrel {
namespace {

// The dump goes into the JSON unescaped, so it must hold no quotes or backslashes. The keys are
// deliberately not in sorted order here; the writer puts "dump" first.
std::string Entry(const std::string& dump) {
  return R"({"dump_time":"2024-03-01 10:20:30","dump":")" + dump +
         R"(","uptime":"1","logfile":""})";
}

std::vector<std::string> Dumps(const ParsedLockfile& parsed) {
  std::vector<std::string> dumps;
  for (const base::Value& entry : parsed.entries)
    dumps.push_back(*entry.GetDict().FindString("dump"));
  return dumps;
}

TEST(LockfileFormatTest, LinesAreEntriesAndABadLineCostsOnlyItself) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> dumps;
    std::vector<size_t> malformed_lines;
  };
  // The extra key "x" is sound JSON that DumpInfo refuses. The torn line stops after 20
  // characters, inside the date at "2024-0, so it is not JSON at all. White space alone is not an
  // empty line and counts as malformed, and two objects sharing a line are both lost, as the line
  // is read as one value.
  const Case kCases[] = {
      {"empty", "", {}, {}},
      {"one", Entry("a") + "\n", {"a"}, {}},
      {"last line without its newline", Entry("a") + "\n" + Entry("b"),
       {"a", "b"}, {}},
      {"empty lines skipped", "\n" + Entry("a") + "\n\n" + Entry("b") + "\n",
       {"a", "b"}, {}},
      {"not JSON in the middle",
       Entry("a") + "\nnot json\n" + Entry("c") + "\n", {"a", "c"}, {2}},
      {"an extra key", Entry("a") + "\n" +
                           R"({"dump_time":"2024-03-01 10:20:30","dump":"b",)"
                           R"("uptime":"1","logfile":"","x":1})" "\n",
       {"a"}, {2}},
      {"a torn last line", Entry("a") + "\n" + Entry("b").substr(0, 20),
       {"a"}, {2}},
      {"white space only", "  \n" + Entry("a") + "\n", {"a"}, {1}},
      {"two objects on a line", Entry("a") + Entry("b") + "\n", {}, {1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ParsedLockfile parsed = ParseLockfile(c.text);
    EXPECT_EQ(Dumps(parsed), c.dumps);
    EXPECT_EQ(parsed.malformed_lines, c.malformed_lines);
  }
}

TEST(LockfileFormatTest, WrittenOneCompactObjectALineInOrder) {
  // Dropping the opening brace of the second entry with substr(1) lets "name" join the same
  // object. Dump "b" comes before "a" to show that lines keep their order while the keys inside
  // each object are sorted.
  ParsedLockfile parsed =
      ParseLockfile(Entry("b") + "\n" + R"({"name":"n",)" + Entry("a").substr(1) +
                    "\n");
  std::string text;
  ASSERT_TRUE(SerializeLockfile(parsed.entries, &text));
  // Objects are kept as read, "name" included.
  EXPECT_EQ(text,
            R"({"dump":"b","dump_time":"2024-03-01 10:20:30","logfile":"",)"
            R"("uptime":"1"})"
            "\n"
            R"({"dump":"a","dump_time":"2024-03-01 10:20:30","logfile":"",)"
            R"("name":"n","uptime":"1"})"
            "\n");
  // The string still holds the two lines from above, so an empty result proves that old content is
  // cleared.
  ASSERT_TRUE(SerializeLockfile(base::Value::List(), &text));
  EXPECT_EQ(text, "");
}

TEST(LockfileFormatTest, Metadata) {
  struct Case {
    const char* name;
    const char* text;
    bool accepted;
  };
  // "missing start" has two members so that it passes the size check and fails on the absent key;
  // "a third member" has both keys and fails on size alone.
  const Case kCases[] = {
      {"integers", R"({"ratelimit":{"period_start":0,"period_dumps":0}})", true},
      {"fractional start",
       R"({"ratelimit":{"period_start":1700000000.25,"period_dumps":7}})", true},
      {"other top-level members",
       R"({"v":1,"ratelimit":{"period_start":0,"period_dumps":0}})", true},
      {"pretty", "{\n   \"ratelimit\": {\n      \"period_dumps\": 1,\n"
                 "      \"period_start\": 2.0\n   }\n}\n",
       true},
      {"a third member",
       R"({"ratelimit":{"period_start":0,"period_dumps":0,"x":0}})", false},
      {"negative count",
       R"({"ratelimit":{"period_start":0,"period_dumps":-1}})", false},
      {"fractional count",
       R"({"ratelimit":{"period_start":0,"period_dumps":1.5}})", false},
      {"start as text",
       R"({"ratelimit":{"period_start":"0","period_dumps":0}})", false},
      {"missing start", R"({"ratelimit":{"period_dumps":0,"x":0}})", false},
      {"no ratelimit", R"({"other":{}})", false},
      {"not JSON", "ratelimit", false},
      {"empty", "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseMetadata(c.text).has_value(), c.accepted);
  }
  const base::Value::Dict fresh = NewMetadata();
  EXPECT_EQ(*fresh.FindDoubleByDottedPath("ratelimit.period_start"), 0.0);
  EXPECT_EQ(*fresh.FindIntByDottedPath("ratelimit.period_dumps"), 0);
}

}  // namespace
}  // namespace ondrel
