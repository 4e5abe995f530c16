/*
 * Tests the broker path lookup in-process and the process set-up in child processes. The children
 * report through their exit codes, which the death tests compare with the expected result.
 */
#include "external_mojo/standalone/start_up.h"

#include <clocale>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/command_line.h"
#include "base/feature_list.h"
#include "base/test/scoped_command_line.h"

namespace ondrel {
namespace {

TEST(StartUpTest, BrokerPath) {
  const struct {
    const char* name;
    std::vector<std::string> switches;
    std::string path;
  } cases[] = {
      {"absent", {}, "/tmp/quillo_mojo_broker"},
      {"given", {"--quillo-mojo-broker-path=/run/b"}, "/run/b"},
      {"empty", {"--quillo-mojo-broker-path="}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the process command line back after each case, so no switch leaks into the next.
    base::test::ScopedCommandLine scoped;
    base::CommandLine* command_line = scoped.GetProcessCommandLine();
    for (const std::string& arg : c.switches) {
      // For "--quillo-mojo-broker-path=/run/b" the "=" is at 25: the 23 characters from 2 are the
      // name, and the value starts at 26. With nothing after "=", the value is empty.
      size_t equals = arg.find('=');
      command_line->AppendSwitchASCII(arg.substr(2, equals - 2),
                                      arg.substr(equals + 1));
    }
    EXPECT_EQ(GetBrokerPath(), c.path);
  }
}

// Each case runs in a child process: the set-up is process-wide.
int FeatureListAfterStartUp(std::vector<const char*> args) {
  // Drops an instance the process may already have, so a null one below means that start-up set
  // none.
  base::FeatureList::ClearInstanceForTesting();
  // The command line takes its first entry as the program, not as a switch.
  args.insert(args.begin(), "dockhost");
  InitializeProcess(static_cast<int>(args.size()),
                    const_cast<char**>(args.data()));
  static const base::Feature kTestFeature{"TestFeature",
                                          base::FEATURE_DISABLED_BY_DEFAULT};
  // Results become exit codes: 2 for no feature list, 1 for the feature on, 0 for its default of
  // off.
  if (!base::FeatureList::GetInstance())
    return 2;
  return base::FeatureList::IsEnabled(kTestFeature) ? 1 : 0;
}

TEST(StartUpDeathTest, FeatureListFollowsSwitchesUnlessDeferred) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit(FeatureListAfterStartUp({"--enable-features=TestFeature"})),
              testing::ExitedWithCode(1), "");
  EXPECT_EXIT(exit(FeatureListAfterStartUp({})), testing::ExitedWithCode(0),
              "");
  EXPECT_EXIT(exit(FeatureListAfterStartUp(
                  {"--defer-feature-list", "--enable-features=TestFeature"})),
              testing::ExitedWithCode(2), "");
}

TEST(StartUpDeathTest, WritesToAClosedPipeDoNotEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exits with 0 only if the write fails with EPIPE; 3 means no pipe could be made, 4 any other
  // outcome of the write. Death by SIGPIPE is no normal exit, so it fails the check too.
  EXPECT_EXIT(
      {
        FeatureListAfterStartUp({});
        int fds[2];
        if (pipe(fds) != 0)
          exit(3);
        close(fds[0]);
        exit(write(fds[1], "x", 1) < 0 && errno == EPIPE ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ondrel
