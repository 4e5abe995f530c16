// The two programs as a person runs them.

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "gtest/gtest.h"

namespace ondrel::cgroupstats {
namespace {

// Standard output of |command| and its exit status.
std::pair<std::string, int> RunProgram(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  char buffer[256];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    output.append(buffer, n);
  int status = pclose(pipe);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(ProgramsTest, Help) {
  const std::string statsd = CGROUP_STATSD_PATH;
  const std::string usage = CGROUP_USAGE_PATH;
  EXPECT_EQ(
      RunProgram(statsd + " --help -c"),
      std::make_pair(
          "usage: " + statsd + " [-c | --cpu-load] [-m | --mem-usage]\n", 0));
  EXPECT_EQ(RunProgram(usage + " -h"),
            std::make_pair(
                "usage: " + usage +
                    " [-c | --cpu-load] [-m | --mem-usage] [-s | --samples "
                    "<num of sample>] [-i | --interval <sampling interval in "
                    "100 ms>] [-l | --log <output filename>] [--summary]\n",
                0));
}

// "-v" is the daemon's verbose flag, not a logging level: no warning.
TEST(ProgramsTest, VerboseFlagIsNotALoggingLevel) {
  const std::string statsd = CGROUP_STATSD_PATH;
  EXPECT_EQ(RunProgram(statsd + " -v --help 2>&1"),
            std::make_pair(
                "usage: " + statsd + " [-c | --cpu-load] [-m | --mem-usage]\n",
                0));
}

}  // namespace
}  // namespace ondrel::cgroupstats
