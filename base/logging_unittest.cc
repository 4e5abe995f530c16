/*
 * Tests the logging macros by installing a message handler that copies each record into a vector
 * owned by the running fixture, then comparing severity, text and count. The fixture resets the
 * handler, level and module patterns around each test, so settings made in one do not reach the
 * next. The death tests stand outside the fixture and match what the dying process prints.
 */
#include "base/logging.h"

#include <cerrno>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/test/scoped_command_line.h"
#include "gtest/gtest.h"

namespace logging {
namespace {

struct Record {
  LogSeverity severity;
  std::string message;  // Without the prefix and the newline.
  std::string full;
};

std::vector<Record>* g_records = nullptr;

bool CaptureHandler(LogSeverity severity, const char*, int,
                    size_t message_start, const std::string& str) {
  // The extra 1 drops the trailing newline: a 30-character record with message_start 20 yields 9
  // characters.
  g_records->push_back({severity,
                        str.substr(message_start,
                                   str.size() - message_start - 1),
                        str});
  return true;
}

class LoggingTest : public testing::Test {
 protected:
  void SetUp() override {
    // The handler has no context argument, so it reaches this fixture's vector through the global.
    // Set the pointer before installing the handler, which dereferences it.
    g_records = &records_;
    SetLogMessageHandler(&CaptureHandler);
    SetVlogLevel(0);
    SetVModule("");
  }
  void TearDown() override {
    // Unhook before g_records becomes null.
    SetLogMessageHandler(nullptr);
    SetVModule("");
    SetVlogLevel(0);
    g_records = nullptr;
  }
  std::vector<Record> records_;
};

TEST_F(LoggingTest, RecordCarriesProcessThreadSeverityFileAndLine) {
  // The expected text finds this line as __LINE__ - 5, so adding or removing a line between the
  // two breaks the match.
  LOG(WARNING) << "broker gone";
  ASSERT_EQ(records_.size(), 1u);
  EXPECT_EQ(records_[0].severity, LOGGING_WARNING);
  EXPECT_EQ(records_[0].message, "broker gone");
  const std::string expected_tail =
      ":WARNING:logging_unittest.cc(" + std::to_string(__LINE__ - 5) + ")] ";
  EXPECT_NE(records_[0].full.find(expected_tail), std::string::npos)
      << records_[0].full;
  EXPECT_EQ(records_[0].full.find("[" + std::to_string(getpid()) + ":"), 0u);
}

TEST_F(LoggingTest, PlogAppendsErrnoText) {
  // PLOG reads errno, so nothing that can change it may come between these two statements.
  errno = ENOENT;
  PLOG(ERROR) << "open failed";
  ASSERT_EQ(records_.size(), 1u);
  EXPECT_EQ(records_[0].message,
            "open failed: No such file or directory (2)");
}

TEST_F(LoggingTest, DisabledStreamIsNotEvaluated) {
  int evaluated = 0;
  // The side effect makes evaluation visible: one operand run despite its false condition would
  // leave evaluated at 1.
  auto count = [&] { return ++evaluated; };
  VLOG(1) << count();
  LOG_IF(INFO, false) << count();
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(records_.empty());
}

TEST_F(LoggingTest, VerboseLevels) {
  struct Case {
    int v;
    const char* vmodule;
    bool expect_vlog1;
  } cases[] = {
      {0, "", false},
      {1, "", true},
      {0, "logging_unittest=1", true},
      {0, "logging_*=2", true},
      {0, "other=3", false},
      {2, "logging_unittest=0", false},  // The module pattern wins.
      {0, "*/base/logging_unittest.cc=1", true},
  };
  for (const Case& c : cases) {
    records_.clear();
    SetVlogLevel(c.v);
    SetVModule(c.vmodule);
    VLOG(1) << "verbose";
    EXPECT_EQ(records_.size(), c.expect_vlog1 ? 1u : 0u)
        << "v=" << c.v << " vmodule=" << c.vmodule;
  }
}

TEST_F(LoggingTest, InitLoggingReadsVerbositySwitches) {
  const struct {
    std::vector<const char*> argv;
    int vlog_level_here;
    bool warns;
  } cases[] = {
      {{"prog"}, 0, false},
      {{"prog", "--v=2"}, 2, false},
      {{"prog", "--v=2", "--vmodule=logging_unittest=5"}, 5, false},
      {{"prog", "--vmodule=other=5,logging_*=3"}, 3, false},
      {{"prog", "--v=x"}, 0, true},
      // A bare "v" is a program's own flag ("-v" for verbose), not a level.
      {{"prog", "-v"}, 0, false},
      {{"prog", "--v"}, 0, false},
  };
  for (const auto& c : cases) {
    base::test::ScopedCommandLine scoped;
    scoped.GetProcessCommandLine()->InitFromArgv(
        static_cast<int>(c.argv.size()), c.argv.data());
    // Clearing both settings first means a case without switches must end at 0, not at the
    // previous case's level.
    SetVlogLevel(0);
    SetVModule("");
    records_.clear();
    LoggingSettings settings;
    settings.logging_dest = LOG_NONE;
    EXPECT_TRUE(InitLogging(settings));
    // The level is asked for this file, so --v=2 with a matching pattern of 5 gives 5.
    EXPECT_EQ(GetVlogLevel(__FILE__), c.vlog_level_here) << c.argv.back();
    EXPECT_EQ(records_.size(), c.warns ? 1u : 0u);
  }
}

TEST(LoggingDeathTest, FatalAndFailedChecksEndTheProcess) {
  EXPECT_DEATH(LOG(FATAL) << "boom", "boom");
  // The expected text is a regular expression, hence the escaped plus sign here and parentheses
  // below.
  EXPECT_DEATH(CHECK(1 + 1 == 3) << "math", "Check failed: 1 \\+ 1 == 3. math");
  int a = 1, b = 2;
  EXPECT_DEATH(CHECK_EQ(a, b), "Check failed: a == b \\(1 vs. 2\\)");
}

}  // namespace
}  // namespace logging
