/*
 * Pins down which JSON objects count as lock-file entries, how uptime texts are read, and what an
 * entry looks like when written back. Most tests feed JSON text through Parse, which covers the
 * reader and DumpInfo together; the last one builds an entry from its parts and looks only at the
 * output. Tables hold the accepted and rejected forms, so a new form usually needs just one more
 * row. The tests that compare written times first fix the time zone, because entries are kept in
 * local time.
 */
#include "crash/linux/dump_info.h"

#include <string>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/test/scoped_time_zone.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

// The required members without the braces around them, so that a case can add further members
// behind a comma. Cases that lack a required key, or spoil one, spell out the whole object
// instead.
constexpr char kBase[] =
    R"("dump_time":"2024-03-01 10:20:30","dump":"/d/1.dmp",)"
    R"("uptime":"1234","logfile":"/d/1.log")";

// Text that is no JSON at all becomes a null value and so an invalid entry. The expectation
// reports it, or a slip in the text of a case that should be invalid would pass unnoticed. The
// entry holds copies, so it may outlive the parsed value.
DumpInfo Parse(const std::string& json) {
  std::optional<base::Value> value = base::JSONReader::Read(json);
  EXPECT_TRUE(value) << json;
  return DumpInfo(value ? &*value : nullptr);
}

TEST(DumpInfoTest, WhichObjectsAreEntries) {
  struct Case {
    const char* name;
    std::string json;
    bool valid;
  };
  // The two bad dates fail at different steps: "yesterday" yields no number to the scan, while the
  // 13th month yields all six and fails in the conversion to a time. With ".5 Fri" the scan has
  // its six numbers once it reaches the point, so the rest does no harm.
  const Case kCases[] = {
      {"the four required keys", std::string("{") + kBase + "}", true},
      {"with attachments", std::string("{") + kBase + R"(,"attachments":["a"]})",
       true},
      {"empty attachments", std::string("{") + kBase + R"(,"attachments":[]})",
       true},
      {"attachments not a list",
       std::string("{") + kBase + R"(,"attachments":"a"})", false},
      {"an attachment not a string",
       std::string("{") + kBase + R"(,"attachments":["a",1]})", false},
      {"name is accepted", std::string("{") + kBase + R"(,"name":"n"})", true},
      {"every parameter",
       std::string("{") + kBase +
           R"(,"suffix":"","prev_app_name":"","cur_app_name":"",)"
           R"("last_app_name":"","release_version":"","build_number":"",)"
           R"("reason":"","ploven_session_id":"","extra_info":"",)"
           R"("exec_name":"","signature":"","crash_product_name":""})",
       true},
      {"an unknown key", std::string("{") + kBase + R"(,"other":"x"})", false},
      {"a parameter of the wrong type",
       std::string("{") + kBase + R"(,"reason":5})", false},
      {"no logfile",
       R"({"dump_time":"2024-03-01 10:20:30","dump":"d","uptime":"1"})", false},
      {"no dump",
       R"({"dump_time":"2024-03-01 10:20:30","logfile":"","uptime":"1"})",
       false},
      {"dump time not a date",
       R"({"dump_time":"yesterday","dump":"d","uptime":"1","logfile":""})",
       false},
      {"dump time with a 13th month",
       R"({"dump_time":"2024-13-01 00:00:00","dump":"d","uptime":"1","logfile":""})",
       false},
      {"dump time may carry more after the seconds",
       R"({"dump_time":"2024-03-01 10:20:30.5 Fri","dump":"d","uptime":"1","logfile":""})",
       true},
      {"uptime a number, not text",
       R"({"dump_time":"2024-03-01 10:20:30","dump":"d","uptime":1,"logfile":""})",
       false},
      {"not an object", "[1]", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.json).valid(), c.valid);
  }
  // Tested directly, since Parse would report a failure of its own before passing null on.
  EXPECT_FALSE(DumpInfo(nullptr).valid());
}

TEST(DumpInfoTest, UptimeForms) {
  struct Case {
    const char* uptime;
    bool valid;
    uint64_t value;
  };
  // The prefix picks the base: "0x10" is 16, "0X1f" is 1 * 16 + 15 = 31, and "017" is octal 15.
  // The two long numbers check the range: the first is one above UINT64_MAX and fails at its last
  // digit, the second overflows well before its end. The 0 in the rejected rows is a filler.
  const Case kCases[] = {
      {"0", true, 0},
      {"1234", true, 1234},
      {"0x10", true, 16},
      {"0X1f", true, 31},
      {"017", true, 15},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, 0},
      {"123456789012345678901234567890", false, 0},
      {"", false, 0},
      {"-1", false, 0},
      {" 5", false, 0},
      {"12abc", false, 0},
      {"08", false, 0},
      {"0x", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.uptime);
    const DumpInfo info = Parse(
        std::string(R"({"dump_time":"2024-03-01 10:20:30","dump":"d",)") +
        R"("logfile":"","uptime":")" + c.uptime + R"("})");
    EXPECT_EQ(info.valid(), c.valid);
    // A rejected entry promises nothing about its fields, so the number is compared for accepted
    // ones only.
    if (c.valid) {
      EXPECT_EQ(info.params().uptime, c.value);
    }
  }
}

TEST(DumpInfoTest, FieldsAndTheObjectWrittenBack) {
  base::test::ScopedTimeZone zone("UTC");
  // The time is read and written as local time; UTC has no daylight-saving gaps, so the text comes
  // back unchanged on any machine.
  const DumpInfo info = Parse(
      std::string("{") + kBase +
      R"(,"attachments":["/d/a","/d/b"],"name":"n","reason":"r",)"
      R"("exec_name":"kernel","extra_info":"a=b"})");
  // Stops here on failure, as the fields of an invalid entry may be only partly filled.
  ASSERT_TRUE(info.valid());
  EXPECT_EQ(info.dump(), "/d/1.dmp");
  EXPECT_EQ(info.logfile(), "/d/1.log");
  EXPECT_EQ(info.attachments(), std::vector<std::string>({"/d/a", "/d/b"}));
  EXPECT_EQ(info.params().uptime, 1234u);
  EXPECT_EQ(info.params().reason, "r");
  EXPECT_EQ(info.params().exec_name, "kernel");
  EXPECT_EQ(info.params().extra_info, "a=b");

  // Every key but "name", the optional texts empty, in key order.
  std::string json;
  ASSERT_TRUE(base::JSONWriter::Write(info.ToValue(), &json));
  EXPECT_EQ(json,
            R"({"attachments":["/d/a","/d/b"],"build_number":"",)"
            R"("crash_product_name":"","cur_app_name":"","dump":"/d/1.dmp",)"
            R"("dump_time":"2024-03-01 10:20:30","exec_name":"kernel",)"
            R"("extra_info":"a=b","last_app_name":"","logfile":"/d/1.log",)"
            R"("ploven_session_id":"","prev_app_name":"","reason":"r",)"
            R"("release_version":"","signature":"","suffix":"",)"
            R"("uptime":"1234"})");
  // The reader has to accept what the writer makes: four required keys, the attachments and twelve
  // texts are 17 members, all of them recognised, so the count matches the size.
  const base::Value written(info.ToValue());
  EXPECT_TRUE(DumpInfo(&written).valid());
}

TEST(DumpInfoTest, MadeHereIsValidAndDropsSubSeconds) {
  // Needed because the time below is made from UTC but written as local time; in another zone the
  // expected hour would differ.
  base::test::ScopedTimeZone zone("UTC");
  base::Time time;
  // The third number is the day of the week, 5 for Friday, and the fourth the day of the month, so
  // this is 1 March at 02:03:04 and 567 milliseconds.
  ASSERT_TRUE(base::Time::FromUTCExploded({2024, 3, 5, 1, 2, 3, 4, 567}, &time));
  MinidumpParams params(7, "s", "p", "c", "l", "3.72", "386727",
                        "Feedback request", "id", "k=v", "e", "sig", "prod");
  const DumpInfo info("/d/r.txt.gz", "", time, params);
  EXPECT_TRUE(info.valid());
  // Kept in a variable because the pointers returned by FindString and FindList point into it.
  const base::Value::Dict value = info.ToValue();
  EXPECT_EQ(*value.FindString("dump_time"), "2024-03-01 02:03:04");
  EXPECT_EQ(*value.FindString("uptime"), "7");
  // The last constructor argument; together with the uptime, the first one, it shows that both
  // ends of the long list reach their own keys.
  EXPECT_EQ(*value.FindString("crash_product_name"), "prod");
  // The constructor was given no attachments, yet the key is written with an empty list.
  EXPECT_TRUE(value.FindList("attachments")->empty());
  EXPECT_FALSE(value.contains("name"));
}

}  // namespace
}  // namespace ondrel
