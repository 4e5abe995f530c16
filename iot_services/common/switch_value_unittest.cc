/*
 * Checks each typed switch reader for absent, empty, valid and invalid text, along with the
 * messages it logs. Each read runs under a temporary command line, so cases do not affect one
 * another.
 */
#include "iot_services/common/switch_value.h"

#include <string>

#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

constexpr char kSwitch[] = "test-switch";

// Runs |read| with the switch absent (|value| null) or set to |value|.
template <typename Read>
auto WithSwitch(const char* value, Read read) {
  // Restores the previous command line on leaving the function, so |read| must run, and its result
  // be complete, before the return.
  base::test::ScopedCommandLine scoped;
  // An empty |value| still adds the switch, as a switch without a value; only null leaves it out.
  if (value) scoped.GetProcessCommandLine()->AppendSwitchASCII(kSwitch, value);
  return read();
}

TEST(SwitchValueTest, Boolean) {
  // For accepted texts the default is the opposite of the expected result, so a wrong fallback
  // would show. "TRUE" and "1" are refused, and the warning prints the default as 0 or 1.
  const struct {
    const char* value;
    bool default_value;
    bool expected;
    const char* warning;
  } kCases[] = {
      {nullptr, true, true, nullptr},
      {nullptr, false, false, nullptr},
      {"", false, true, nullptr},
      {"true", false, true, nullptr},
      {"false", true, false, nullptr},
      {"TRUE", false, false,
       "Invalid switch value test-switch=TRUE; assuming default value of 0"},
      {"1", true, true,
       "Invalid switch value test-switch=1; assuming default value of 1"},
  };
  for (const auto& c : kCases) {
    // A new capture for each case keeps earlier warnings out of the empty-log check.
    base::test::ScopedLogCapture log;
    EXPECT_EQ(
        WithSwitch(
            c.value,
            [&] { return GetSwitchValueBoolean(kSwitch, c.default_value); }),
        c.expected)
        << (c.value ? c.value : "(absent)");
    if (c.warning) {
      EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING, c.warning));
    } else {
      EXPECT_TRUE(log.records().empty());
    }
  }
}

TEST(SwitchValueTest, String) {
  EXPECT_EQ("x", WithSwitch(nullptr,
                            [] { return GetSwitchValueString(kSwitch, "x"); }));
  // Present but empty is a real value for a string, so the default "x" must not replace it.
  EXPECT_EQ("",
            WithSwitch("", [] { return GetSwitchValueString(kSwitch, "x"); }));
  EXPECT_EQ("hw:0", WithSwitch("hw:0", [] {
              return GetSwitchValueString(kSwitch, "x");
            }));
}

TEST(SwitchValueTest, Integers) {
  constexpr char kNotInteger[] =
      "--test-switch only accepts integers as arguments";
  constexpr char kNegative[] = "--test-switch must have a non-negative value";
  // "-3" separates the two readers: the plain one returns -3, the other reports it and returns 5.
  // "2147483648" is one more than the largest 32-bit int, and " 12" fails for its leading space,
  // while a plus sign is accepted.
  const struct {
    const char* value;
    int default_value;
    int expected_int;
    int expected_non_negative;
    std::vector<std::string> errors;  // Of the non-negative read.
  } kCases[] = {
      {nullptr, 5, 5, 5, {}},
      // A negative default comes back unchanged (it is not checked, but the
      // negative result is still reported).
      {nullptr, -2, -2, -2, {kNegative}},
      {"12", 5, 12, 12, {}},
      {"+12", 5, 12, 12, {}},
      {"0", 5, 0, 0, {}},
      {"-3", 5, -3, 5, {kNegative}},
      {"12abc", 5, 5, 5, {kNotInteger}},
      {"", 5, 5, 5, {kNotInteger}},
      {" 12", 5, 5, 5, {kNotInteger}},
      {"2147483648", 5, 5, 5, {kNotInteger}},
  };
  for (const auto& c : kCases) {
    const char* shown = c.value ? c.value : "(absent)";
    EXPECT_EQ(
        WithSwitch(c.value,
                   [&] { return GetSwitchValueInt(kSwitch, c.default_value); }),
        c.expected_int)
        << shown;
    // Starts after the plain integer read, whose own error for text such as "12abc" would
    // otherwise appear in the list as well.
    base::test::ScopedLogCapture log;
    EXPECT_EQ(WithSwitch(c.value,
                         [&] {
                           return GetSwitchValueNonNegativeInt(kSwitch,
                                                               c.default_value);
                         }),
              c.expected_non_negative)
        << shown;
    EXPECT_EQ(log.messages(), c.errors) << shown;
  }
}

}  // namespace
}  // namespace ondrel
