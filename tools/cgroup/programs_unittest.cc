// The two programs as a person runs them.

#include <string>

#include "base/test/run_program.h"
#include "gtest/gtest.h"

namespace ondrel::cgroupstats {
namespace {

using base::test::RunProgram;

// Both programs must print their usage on standard output and exit with 0. The name in the
// expected text is the path the program was started by, so the test doesn't depend on where the
// binaries lie.
TEST(ProgramsTest, Help) {
  const std::string statsd = CGROUP_STATSD_PATH;
  const std::string usage = CGROUP_USAGE_PATH;
  // The extra "-c" checks that the request for help wins over a report switch.
  base::test::ProgramResult statsd_help = RunProgram({statsd, "--help", "-c"});
  EXPECT_EQ(statsd_help.status, 0);
  EXPECT_EQ(statsd_help.out,
            "usage: " + statsd + " [-c | --cpu-load] [-m | --mem-usage]\n");
  base::test::ProgramResult usage_help = RunProgram({usage, "-h"});
  EXPECT_EQ(usage_help.status, 0);
  EXPECT_EQ(usage_help.out,
            "usage: " + usage +
                " [-c | --cpu-load] [-m | --mem-usage] [-s | --samples "
                "<num of sample>] [-i | --interval <sampling interval in "
                "100 ms>] [-l | --log <output filename>] [--summary]\n");
}

// "-v" is the daemon's verbose flag, not a logging level: no warning.
TEST(ProgramsTest, VerboseFlagIsNotALoggingLevel) {
  const std::string statsd = CGROUP_STATSD_PATH;
  // With "--help" the daemon is expected to print its usage and end, so its whole standard error
  // can be compared: a complaint about "-v" would show there.
  base::test::ProgramResult result = RunProgram({statsd, "-v", "--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "usage: " + statsd + " [-c | --cpu-load] [-m | --mem-usage]\n");
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace ondrel::cgroupstats
