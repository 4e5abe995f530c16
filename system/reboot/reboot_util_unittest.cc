/*
 * Runs RebootUtil against a property store in a temporary directory and a fake watchdog daemon on
 * a temporary socket. The fixture points the process at both before a test body starts; tests then
 * set properties, initialise, and check the derived source, the recorded property and the commands
 * the daemon received. The derived source is process-wide and outlives a fixture, so a test that
 * needs a fresh derivation calls ResetForTesting after setting the properties and before
 * initialising.
 */
#include "system/reboot/reboot_util.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"
#include "platform/properties/properties.h"
#include "platform/properties/property_store.h"
#include "testing/fake_watchdog/fake_watchdog.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

constexpr char kSourceProperty[] = "persist.glent.last_reboot.src";
constexpr std::chrono::seconds kWait(10);

// The size plus one takes in the terminating NUL, which is part of each command as the daemon
// receives it: "reboot now" is 10 characters and makes an 11-byte packet.
std::string Packet(const std::string& text) {
  return std::string(text.c_str(), text.size() + 1);
}

// The default text tells a property that is not set from the values the tests expect.
std::string Property(const std::string& key) {
  char value[PROPERTY_VALUE_MAX];
  property_get(key.c_str(), value, "<unset>");
  return value;
}

// The device's properties in a temporary store, and the watchdog daemon
// on a temporary socket.
class RebootUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    store_ = temp_dir_.GetPath().Append("properties");
    socket_path_ = temp_dir_.GetPath().Append("watchdog").value();
    // Tests hand argv_ to Initialize, while other code, such as IsWatchdogSocketPresent, reads the
    // current process's command line. Both have to name the same socket, so a test that changes
    // argv_ also replaces the command line.
    argv_ = {"dockhost", "--watchdog-unix-socket-path=" + socket_path_};
    *command_line_.GetProcessCommandLine() = base::CommandLine(argv_);
    store_override_ = std::make_unique<base::ScopedEnvironmentVariableOverride>(
        property_standin::kStoreDirVariable, store_.value());
    watchdog_ = std::make_unique<testing_watchdog::FakeWatchdog>(socket_path_);
    ASSERT_TRUE(watchdog_->Start());
  }

  // Deletes the whole store first, so no property of an earlier row or test stays behind. A failed
  // ASSERT leaves only this helper, and the calling test continues.
  void ResetProperties(const std::map<std::string, std::string>& values) {
    ASSERT_TRUE(base::DeletePathRecursively(store_));
    for (const auto& [key, value] : values) {
      ASSERT_EQ(property_set(key.c_str(), value.c_str()), 0) << key;
    }
  }

  // Declared first and so destroyed last, after the fake daemon and the store override that use
  // paths inside it.
  base::ScopedTempDir temp_dir_;
  base::FilePath store_;
  std::string socket_path_;
  std::vector<std::string> argv_;
  base::test::ScopedCommandLine command_line_;
  std::unique_ptr<base::ScopedEnvironmentVariableOverride> store_override_;
  std::unique_ptr<testing_watchdog::FakeWatchdog> watchdog_;
};

// An unset, non-numeric or negative source fails to parse, which gives 0 and no log line. Source 1
// is refined only by the boot mode and source 5 only by the health check's reason, so the row with
// 8 ignores both. A mode or reason that is present but not recognised keeps the source, yet still
// logs the update line, as "recovery" and "3" show.
TEST_F(RebootUtilTest, LastRebootSourceFromTheThreeProperties) {
  const std::string kMode = "ro.boot.reboot_mode";
  const std::string kReason = "vitals_check.reboot_reason";
  struct Case {
    std::map<std::string, std::string> properties;
    unsigned source;
    std::vector<std::string> log;
  };
  const Case kCases[] = {
      {{}, 0, {}},
      {{{kSourceProperty, "abc"}}, 0, {}},
      {{{kSourceProperty, "-1"}}, 0, {}},
      {{{kSourceProperty, "4"}}, 4, {"INFO: Last Reboot Source: 4"}},
      {{{kSourceProperty, "1"}, {kMode, "watchdog_reboot"}},
       9,
       {"INFO: Last Reboot Source: 1",
        "INFO: Update Last Reboot Source to: 9"}},
      {{{kSourceProperty, "1"}, {kMode, "cold_boot"}},
       10,
       {"INFO: Last Reboot Source: 1",
        "INFO: Update Last Reboot Source to: 10"}},
      {{{kSourceProperty, "1"}, {kMode, "recovery"}},
       1,
       {"INFO: Last Reboot Source: 1",
        "INFO: Update Last Reboot Source to: 1"}},
      {{{kSourceProperty, "1"}}, 1, {"INFO: Last Reboot Source: 1"}},
      {{{kSourceProperty, "5"}, {kReason, "4"}},
       11,
       {"INFO: Last Reboot Source: 5",
        "INFO: Update Last Reboot Source to: 11"}},
      {{{kSourceProperty, "5"}, {kReason, "3"}},
       5,
       {"INFO: Last Reboot Source: 5",
        "INFO: Update Last Reboot Source to: 5"}},
      {{{kSourceProperty, "5"}}, 5, {"INFO: Last Reboot Source: 5"}},
      {{{kSourceProperty, "8"}, {kMode, "watchdog_reboot"}, {kReason, "4"}},
       8,
       {"INFO: Last Reboot Source: 8"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.properties));
    ResetProperties(c.properties);
    base::test::ScopedLogCapture log;
    RebootUtil::ResetForTesting();  // Each row a boot of its own.
    RebootUtil::Initialize(argv_);
    // Initialize has already derived the source, so this call only reads it. A second derivation
    // would log the same lines again and fail the comparison below.
    EXPECT_EQ(static_cast<unsigned>(RebootUtil::GetLastRebootSource()),
              c.source);
    EXPECT_EQ(testing_support::LogLines(log), c.log);
  }
  // Nothing sent to the watchdog daemon by deriving.
  EXPECT_EQ(watchdog_->connections(), 0u);
}

// A reboot records its source before the watchdog daemon hears of it, and
// the next boot derives that source.
TEST_F(RebootUtilTest, RebootRecordsItsSourceFirst) {
  ResetProperties({{kSourceProperty, "1"}});
  std::vector<std::string> source_at_command;
  // Reads the property as each command arrives, which shows the order of recording and sending,
  // not just that both happened.
  watchdog_->SetCommandObserver([&](const std::string&) {
    source_at_command.push_back(Property(kSourceProperty));
  });
  RebootUtil::Initialize(argv_);
  ASSERT_TRUE(RebootUtil::IsOtaForNextRebootSupported());
  ASSERT_TRUE(RebootUtil::IsFdrForNextRebootSupported());
  ASSERT_TRUE(RebootUtil::IsClearOtaForNextRebootSupported());
  RebootUtil::SetFdrForNextReboot();
  RebootUtil::SetOtaForNextReboot();
  RebootUtil::ClearOtaForNextReboot();
  RebootUtil::SetOtaForNextReboot();
  // Starts after the marks, so the first captured line comes from RebootNow recording its source.
  base::test::ScopedLogCapture log;
  EXPECT_TRUE(RebootUtil::RebootNow(RebootUtil::kOta));
  ASSERT_TRUE(watchdog_->WaitForCommands(5, kWait));
  EXPECT_EQ(watchdog_->commands(),
            (std::vector<std::string>{
                Packet("reboot set FDR"), Packet("reboot set OTA"),
                Packet("reboot clear OTA"), Packet("reboot set OTA"),
                Packet("reboot now")}));
  // The four marks leave the recorded source at 1. The reboot command already sees 4, the value of
  // kOta, because RebootNow writes the property before it asks the daemon.
  EXPECT_EQ(source_at_command,
            (std::vector<std::string>{"1", "1", "1", "1", "4"}));
  EXPECT_EQ(testing_support::LogLines(log).front(),
            "INFO: Set next reboot source (persist.glent.last_reboot.src) to: "
            "4");

  // The reboot: only persistent properties stay.
  property_standin::PropertyStore(store_.value()).Reset();
  // Clears the value derived at the top of the test; without this, Initialize would keep the old 1
  // and not read the stored 4.
  RebootUtil::ResetForTesting();
  RebootUtil::Initialize(argv_);
  EXPECT_EQ(RebootUtil::GetLastRebootSource(), RebootUtil::kOta);
}

// Why this boot happened is read once: recording the next boot's source
// (and initialising again, as every reboot path does) leaves it alone.
TEST_F(RebootUtilTest, TheLastRebootSourceIsThisBootsOwn) {
  // Source 1 with a cold boot derives 10. In the second row nothing has derived it when RebootNow
  // runs, so SetNextRebootSource must do so before it writes 8; in the other order the result
  // would be 8.
  const struct {
    const char* name;
    bool initialized_first;
  } kCases[] = {
      {"initialised, then the next source recorded", true},
      {"the next source recorded before anything asked", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetProperties({{kSourceProperty, "1"}, {"ro.boot.reboot_mode", "cold_boot"}});
    RebootUtil::ResetForTesting();
    if (c.initialized_first) RebootUtil::Initialize(argv_);
    EXPECT_TRUE(RebootUtil::RebootNow(RebootUtil::kFactoryReset));
    // The source is already derived, so this call leaves it at 10 although the property now holds
    // 8.
    RebootUtil::Initialize(argv_);
    EXPECT_EQ(Property(kSourceProperty), "8");
    EXPECT_EQ(static_cast<unsigned>(RebootUtil::GetLastRebootSource()), 10u);
  }
}

TEST_F(RebootUtilTest, RebootFailsWithoutTheWatchdog) {
  // No daemon listens at this path, so the reboot request gets no answer.
  const std::string missing = temp_dir_.GetPath().Append("none").value();
  argv_ = {"dockhost", "--watchdog-unix-socket-path=" + missing};
  *command_line_.GetProcessCommandLine() = base::CommandLine(argv_);
  RebootUtil::Initialize(argv_);
  EXPECT_FALSE(RebootUtil::RebootNow(RebootUtil::kThermal));
  // The source is recorded before the request and is not taken back when the request fails.
  EXPECT_EQ(Property(kSourceProperty), "18");
}

// A caller that must not reboot without a mark learns whether the watchdog
// daemon took it.
TEST_F(RebootUtilTest, MarksTellWhetherTheDaemonTookThem) {
  // Keeps the wait for the silent daemon short. It has to be in argv_ before Initialize passes the
  // arguments to the reboot library.
  argv_.push_back("--watchdog-unix-socket-timeout-ms=50");
  *command_line_.GetProcessCommandLine() = base::CommandLine(argv_);
  RebootUtil::Initialize(argv_);
  const struct {
    const char* name;
    // The marks are static methods, so plain function pointers can hold them.
    bool (*mark)();
    const char* command;
  } kCases[] = {
      {"factory reset", &RebootUtil::MarkFdrForNextReboot, "reboot set FDR"},
      {"OTA", &RebootUtil::MarkOtaForNextReboot, "reboot set OTA"},
  };
  using testing_watchdog::Action;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The fake keeps commands across rows, so each row counts from where it started: the first
    // waits for 2 in all, the second for 4.
    const size_t before = watchdog_->commands().size();
    // The daemon answers the first mark and stays silent on the second, so the same call gives
    // true and then false.
    watchdog_->SetScript({{Action::kReply}, {Action::kSilent}});
    EXPECT_TRUE(c.mark());
    EXPECT_FALSE(c.mark());
    // Both commands arrive, even the one whose mark returned false: false means that no answer
    // came, not that the daemon never received the command.
    ASSERT_TRUE(watchdog_->WaitForCommands(before + 2, kWait));
    EXPECT_EQ(watchdog_->commands().back(), Packet(c.command));
  }
}

}  // namespace
}  // namespace ondrel
