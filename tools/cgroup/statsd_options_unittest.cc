/*
 * Runs argument lists through base::CommandLine and ParseStatsdOptions and compares the resulting
 * flags, then checks the usage text.
 */
#include "tools/cgroup/statsd_options.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace ondrel::cgroupstats {
namespace {

// In the last row "--" ends the switches, so "-c" is a plain argument and both reports stay on.
// Help leaves the report choice as the other switches made it.
TEST(StatsdOptionsTest, Switches) {
  const struct {
    std::vector<std::string> args;
    bool cpu, memory, help;
  } cases[] = {
      {{}, true, true, false},
      {{"-m"}, false, true, false},
      {{"--cpu-load"}, true, false, false},
      {{"-c", "--mem-usage"}, true, true, false},
      {{"--help", "-c", "-v"}, true, false, true},
      {{"-h"}, true, true, true},
      {{"--usage"}, true, true, true},
      {{"--", "-c"}, true, true, false},
  };
  for (const auto& c : cases) {
    // CommandLine takes the first element as the program, so without this name the first switch of
    // a row would be lost.
    std::vector<std::string> argv = {"cgroup-statsd"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    StatsdOptions options = ParseStatsdOptions(base::CommandLine(argv));
    EXPECT_EQ(options.cpu_enabled, c.cpu) << testing::PrintToString(c.args);
    EXPECT_EQ(options.memory_enabled, c.memory);
    EXPECT_EQ(options.help, c.help);
  }
  EXPECT_EQ(StatsdUsage("./cgroup-statsd"),
            "usage: ./cgroup-statsd [-c | --cpu-load] [-m | --mem-usage]\n");
}

}  // namespace
}  // namespace ondrel::cgroupstats
