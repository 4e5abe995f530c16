/*
 * Feeds tables of switches to FdrConfig::FromSwitches and compares the resulting settings and the
 * exact list of logged messages. One table holds command lines that give a configuration, some
 * with an error about the optional pre-countdown; the other holds those that give none. Both go
 * through the local helper, which builds a temporary process command line for each row.
 */
#include "iot_services/fdr/fdr_config.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"

namespace ondrel {
namespace {

using Switches = std::vector<std::pair<std::string, std::string>>;

// The scoped command line lasts for this call alone, so switches of one row cannot leak into the
// next. The configuration outlives it because it holds parsed values, not references into the
// command line.
std::optional<FdrConfig> FromSwitches(const Switches& switches) {
  base::test::ScopedCommandLine command_line;
  for (const auto& [name, value] : switches)
    command_line.GetProcessCommandLine()->AppendSwitchASCII(name, value);
  return FdrConfig::FromSwitches();
}

// The pre-countdown rows separate two kinds of bad value. Text that is not a sign and digits, such
// as "two", " -5" or "-", gives 1 without a message. A number that does not fit, such as "-1" or
// "2147483648", also gives 1 but is logged with its original text, even at 20 digits, where no
// integer type could hold it.
TEST(FdrConfigTest, ValuesOfTheSwitches) {
  const struct {
    const char* name;
    Switches switches;
    bool daemon_mode;
    // 64 bits wide because the largest interval, 4294967295 ms, would turn negative if it passed
    // through a 32-bit signed type.
    int64_t poll_ms;
    int32_t pre_countdown;
    int32_t countdown;
    // A row that leaves this out expects a parse that logs nothing.
    std::vector<std::string> errors = {};
  } cases[] = {
      {"all given",
       {{"fdr-daemon-mode", ""},
        {"fdr-poll-milliseconds", "250"},
        {"fdr-pre-countdown-poll-periods", "4"},
        {"fdr-countdown-poll-periods", "12"}},
       true, 250, 4, 12},
      {"daemon mode is presence, whatever its value",
       {{"fdr-daemon-mode", "false"},
        {"fdr-poll-milliseconds", "100"},
        {"fdr-countdown-poll-periods", "0"}},
       true, 100, 1, 0},
      {"pre-countdown missing or not a number is 1",
       {{"fdr-poll-milliseconds", "100"},
        {"fdr-pre-countdown-poll-periods", "two"},
        {"fdr-countdown-poll-periods", "3"}},
       false, 100, 1, 3},
      {"pre-countdown of 0 is kept",
       {{"fdr-poll-milliseconds", "100"},
        {"fdr-pre-countdown-poll-periods", "0"},
        {"fdr-countdown-poll-periods", "3"}},
       false, 100, 0, 3},
      {"largest values",
       {{"fdr-poll-milliseconds", "4294967295"},
        {"fdr-pre-countdown-poll-periods", "2147483647"},
        {"fdr-countdown-poll-periods", "2147483647"}},
       false, 4294967295, 2147483647, 2147483647},
      {"pre-countdown beyond the int range is named and 1",
       {{"fdr-poll-milliseconds", "100"},
        {"fdr-pre-countdown-poll-periods", "2147483648"},
        {"fdr-countdown-poll-periods", "3"}},
       false, 100, 1, 3,
       {"\"fdr-pre-countdown-poll-periods\" must be between 0 and "
        "2147483647, not 2147483648; using 1."}},
      {"pre-countdown beyond 32 bits is named and 1",
       {{"fdr-poll-milliseconds", "100"},
        {"fdr-pre-countdown-poll-periods", "4294967296"},
        {"fdr-countdown-poll-periods", "3"}},
       false, 100, 1, 3,
       {"\"fdr-pre-countdown-poll-periods\" must be between 0 and "
        "2147483647, not 4294967296; using 1."}},
      {"pre-countdown beyond 64 bits is named and 1",
       {{"fdr-poll-milliseconds", "100"},
        {"fdr-pre-countdown-poll-periods", "99999999999999999999"},
        {"fdr-countdown-poll-periods", "3"}},
       false, 100, 1, 3,
       {"\"fdr-pre-countdown-poll-periods\" must be between 0 and "
        "2147483647, not 99999999999999999999; using 1."}},
      {"negative pre-countdown is named and 1",
       {{"fdr-poll-milliseconds", "100"},
        {"fdr-pre-countdown-poll-periods", "-1"},
        {"fdr-countdown-poll-periods", "3"}},
       false, 100, 1, 3,
       {"\"fdr-pre-countdown-poll-periods\" must be between 0 and "
        "2147483647, not -1; using 1."}},
      {"pre-countdown with a plus sign is a number",
       {{"fdr-poll-milliseconds", "100"},
        {"fdr-pre-countdown-poll-periods", "+7"},
        {"fdr-countdown-poll-periods", "3"}},
       false, 100, 7, 3},
      {"pre-countdown with a leading space is no number: 1, silently",
       {{"fdr-poll-milliseconds", "100"},
        {"fdr-pre-countdown-poll-periods", " -5"},
        {"fdr-countdown-poll-periods", "3"}},
       false, 100, 1, 3},
      {"pre-countdown of a bare sign is no number: 1, silently",
       {{"fdr-poll-milliseconds", "100"},
        {"fdr-pre-countdown-poll-periods", "-"},
        {"fdr-countdown-poll-periods", "3"}},
       false, 100, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, since the whole message list is compared below.
    base::test::ScopedLogCapture log;
    std::optional<FdrConfig> config = FromSwitches(c.switches);
    // Must stop the test on failure: the lines below dereference the optional.
    ASSERT_TRUE(config);
    // Comparing the complete list also catches an extra message or a changed order, which a search
    // for one text would miss.
    EXPECT_EQ(log.messages(), c.errors);
    for (const auto& record : log.records())
      EXPECT_EQ(record.severity, logging::LOGGING_ERROR);
    EXPECT_EQ(config->daemon_mode, c.daemon_mode);
    EXPECT_EQ(config->poll_interval,
              base::TimeDelta::FromMilliseconds(c.poll_ms));
    EXPECT_EQ(config->pre_countdown_poll_periods, c.pre_countdown);
    EXPECT_EQ(config->countdown_poll_periods, c.countdown);
    EXPECT_TRUE(config->busy_refs);
  }
}

// Two different messages are expected. Text that does not convert to an unsigned 32-bit number
// ("1s", "-3", "4294967296") is reported as "not provided", the same as a missing switch. A number
// that converts but lies outside the limits (0 for the interval, 2147483648 for the countdown) is
// reported with its range. Both required switches are examined before giving up, so "nothing
// given" names both, and the summary line comes last.
TEST(FdrConfigTest, RefusedSwitchesAreNamed) {
  const struct {
    const char* name;
    Switches switches;
    std::vector<std::string> errors;
  } cases[] = {
      {"nothing given",
       {},
       {"\"fdr-poll-milliseconds\" not provided.",
        "\"fdr-countdown-poll-periods\" not provided.",
        "One or more required arguments missing."}},
      {"not numbers",
       {{"fdr-poll-milliseconds", "1s"},
        {"fdr-countdown-poll-periods", "-3"}},
       {"\"fdr-poll-milliseconds\" not provided.",
        "\"fdr-countdown-poll-periods\" not provided.",
        "One or more required arguments missing."}},
      {"poll interval of 0",
       {{"fdr-poll-milliseconds", "0"}, {"fdr-countdown-poll-periods", "3"}},
       {"\"fdr-poll-milliseconds\" must be between 1 and 4294967295, not 0.",
        "One or more required arguments missing."}},
      {"countdown beyond the int range",
       {{"fdr-poll-milliseconds", "100"},
        {"fdr-countdown-poll-periods", "2147483648"}},
       {"\"fdr-countdown-poll-periods\" must be between 0 and 2147483647, "
        "not 2147483648.",
        "One or more required arguments missing."}},
      {"interval beyond 32 bits",
       {{"fdr-poll-milliseconds", "4294967296"},
        {"fdr-countdown-poll-periods", "3"}},
       {"\"fdr-poll-milliseconds\" not provided.",
        "One or more required arguments missing."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::test::ScopedLogCapture log;
    EXPECT_FALSE(FromSwitches(c.switches));
    EXPECT_EQ(log.messages(), c.errors);
    for (const auto& record : log.records())
      EXPECT_EQ(record.severity, logging::LOGGING_ERROR);
  }
}

}  // namespace
}  // namespace ondrel
