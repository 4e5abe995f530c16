/*
 * Table tests for the uevent parsing functions, run on raw byte strings with embedded NULs. The
 * first test checks the full parse together with its log output; the second checks the cheaper
 * form test and the path extraction that depends on it.
 */
#include "iot_services/common/uevent.h"

#include <map>
#include <string>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

using std::string_literals::operator""s;

TEST(UeventTest, Parse) {
  // A failed parse must leave header and vars empty, even when earlier items were good, as with
  // A=1 before NOVALUE. Only the first '=' splits an item, so K=a=b gives "a=b", and an empty
  // value is refused. The empty message lacks both the NUL and "@/", and the expected error shows
  // that the missing NUL is the one reported.
  const struct {
    std::string message;
    bool valid;
    std::string header;
    std::map<std::string, std::string> vars;
    std::string error;
  } kCases[] = {
      {"add@/devices/usb1\0ACTION=add\0SUBSYSTEM=sound\0"s,
       true,
       "add@/devices/usb1",
       {{"ACTION", "add"}, {"SUBSYSTEM", "sound"}},
       ""},
      {"change@/a\0A=1\0A=2\0"s, true, "change@/a", {{"A", "1"}}, ""},
      {"remove@/a\0"s, true, "remove@/a", {}, ""},
      {"add@/a\0K=a=b\0"s, true, "add@/a", {{"K", "a=b"}}, ""},
      {"add@/a\0A=1\0NOVALUE\0"s,
       false,
       "",
       {},
       "Failed to parse uevent key/value pairs. ev.message='add@/a'"},
      {"add@/a\0EMPTY=\0"s,
       false,
       "",
       {},
       "Failed to parse uevent key/value pairs. ev.message='add@/a'"},
      {"libudev\0A=1\0"s,
       false,
       "",
       {},
       "Invalid uevent, string \"@/\" not found"},
      {"add@/a"s,
       false,
       "",
       {},
       "Invalid uevent formatting (could not find null terminator)"},
      {""s,
       false,
       "",
       {},
       "Invalid uevent formatting (could not find null terminator)"},
  };
  for (const auto& c : kCases) {
    base::test::ScopedLogCapture log;
    Uevent event = ParseUevent(c.message.data(), c.message.size());
    EXPECT_EQ(event.valid, c.valid) << c.message;
    EXPECT_EQ(event.header, c.header) << c.message;
    EXPECT_EQ(event.vars, c.vars) << c.message;
    if (c.error.empty()) {
      EXPECT_TRUE(log.records().empty()) << c.message;
    } else {
      // Comparing the whole list also proves that a refusal logs exactly one message.
      EXPECT_EQ(log.messages(), std::vector<std::string>{c.error});
    }
  }
}

TEST(UeventTest, BasicValidationAndDevpath) {
  // The path keeps its slash but not the '@', so "bind@/x" gives "/x".
  const struct {
    std::string message;
    bool basic;
    std::string devpath;
  } kCases[] = {
      {"add@/devices/usb1\0A=1\0"s, true, "/devices/usb1"},
      {"bind@/x\0"s, true, "/x"},
      {"libudev\0add@/devices\0"s, false, ""},  // "@/" after the NUL.
      {"add@/devices"s, false, ""},             // No NUL.
      {"add@devices\0"s, false, ""},
      {"\0@/"s, false, ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsBasicUevent(c.message.data(), c.message.size()), c.basic)
        << c.message;
    // The path is asked for only when the basic check is expected to pass, since that is its
    // precondition.
    if (c.basic) {
      EXPECT_EQ(GetUeventDevpath(c.message.data(), c.message.size()),
                c.devpath);
    }
  }
}

}  // namespace
}  // namespace ondrel
