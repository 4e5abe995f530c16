/*
 * Runs small system programs and judges the launcher by their exit codes, or by a file one of them
 * writes. Several scripts are built so that a wrong launch gives a different code from a right
 * one.
 */
#include "base/process/launch.h"

#include <signal.h>

#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace base {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> argv;
  bool started;
  int exit_code;
};

// In the echo case, a shell in between would run the argument's commands and end with 9; echo just
// prints it and ends with 0.
TEST(LaunchProcessAndWaitTest, ExitStatusAndFailuresToStart) {
  const Case kCases[] = {
      {"success", {"/bin/sh", "-c", "exit 0"}, true, 0},
      {"exit status", {"/bin/sh", "-c", "exit 3"}, true, 3},
      {"killed by a signal", {"/bin/sh", "-c", "kill -KILL $$"}, true, -1},
      {"no shell between", {"/bin/echo", "$(exit 7); exit 9"}, true, 0},
      {"no such program", {"/nonexistent/program"}, false, -1},
      {"no PATH search", {"sh", "-c", "exit 0"}, false, -1},
      {"empty", {}, false, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A value no case expects, so that failures to start must also write their -1.
    int exit_code = 12345;
    EXPECT_EQ(LaunchProcessAndWait(c.argv, &exit_code), c.started);
    EXPECT_EQ(exit_code, c.exit_code);
  }
}

TEST(LaunchProcessAndWaitTest, ArgumentsArriveUnchanged) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  const FilePath out = dir.GetPath().Append("args");
  const std::string tricky = "a b;$(touch x)'\"*";
  int exit_code = -1;
  // After -c and its script, sh takes the next argument as $0, here the output path, and the rest
  // as "$@". printf then ends each of those with a bar, which shows where one argument stops.
  ASSERT_TRUE(LaunchProcessAndWait(
      {"/bin/sh", "-c", "printf '%s|' \"$@\" > \"$0\"", out.value(), "-o",
       tricky},
      &exit_code));
  EXPECT_EQ(exit_code, 0);
  std::string text;
  ASSERT_TRUE(ReadFileToString(out, &text));
  EXPECT_EQ(text, "-o|" + tricky + "|");
  EXPECT_FALSE(PathExists(dir.GetPath().Append("x")));
}

TEST(LaunchProcessAndWaitTest, StandardInputAndOutputAreNull) {
  int exit_code = -1;
  // cat copies /dev/null to /dev/null and ends at once instead of waiting
  // for the test's input.
  ASSERT_TRUE(LaunchProcessAndWait({"/bin/cat"}, &exit_code));
  EXPECT_EQ(exit_code, 0);
  // $$ stays the outer shell's pid inside the substitution, where readlink's own output is a pipe.
  ASSERT_TRUE(LaunchProcessAndWait(
      {"/bin/sh", "-c", "test \"$(readlink /proc/$$/fd/1)\" = /dev/null"},
      &exit_code));
  EXPECT_EQ(exit_code, 0);
}

// The daemon ignores SIGPIPE; the programs it runs must not inherit that.
TEST(LaunchProcessAndWaitTest, SignalsStartAtTheirDefaults) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous = {};
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
  int exit_code = 0;
  // Were SIGPIPE still ignored, the kill would do nothing and the shell would exit with 5.
  const bool started =
      LaunchProcessAndWait({"/bin/sh", "-c", "kill -PIPE $$; exit 5"}, &exit_code);
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_TRUE(started);
  EXPECT_EQ(exit_code, -1);
}

}  // namespace
}  // namespace base
