#include "iot_services/usb_dock/usb_dock_process.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/fake_dockd_connector.h"
#include "iot_services/usb_dock/test/scratch_device.h"
#include "platform/properties/properties.h"
#include "service_base/path_provider.h"
#include "testing/fake_watchdog/fake_watchdog.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::FragmentsLogged;

std::string Packet(const std::string& text) {
  return std::string(text.c_str(), text.size() + 1);
}

// A required factory-reset switch that is missing or unusable ends the
// process with status 1 before any service exists; the lines name each
// switch, in the order the switches are read, then the summary.
TEST(CreateUsbDockProcessDeathTest, RefusedSwitchesEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    std::vector<std::string> switches;
    const char* lines;  // A regular expression over the child's output.
  } kCases[] = {
      {"both required switches missing",
       {"--fdr-pre-countdown-poll-periods=3"},
       "\"fdr-poll-milliseconds\" not provided\\..*"
       "\"fdr-countdown-poll-periods\" not provided\\..*"
       "One or more required arguments missing\\."},
      {"a negative poll interval",
       {"--fdr-poll-milliseconds=-5", "--fdr-countdown-poll-periods=20"},
       "\"fdr-poll-milliseconds\" not provided\\..*"
       "One or more required arguments missing\\."},
      {"countdown missing, with daemon mode",
       {"--fdr-daemon-mode", "--fdr-poll-milliseconds=250"},
       "\"fdr-countdown-poll-periods\" not provided\\..*"
       "One or more required arguments missing\\."},
      {"a poll interval of 0",
       {"--fdr-poll-milliseconds=0", "--fdr-countdown-poll-periods=20"},
       "\"fdr-poll-milliseconds\" must be between 1 and 4294967295, not 0\\..*"
       "One or more required arguments missing\\."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    base::test::ScopedCommandLine command_line;
    std::vector<std::string> argv = {"dockhost"};
    argv.insert(argv.end(), c.switches.begin(), c.switches.end());
    *command_line.GetProcessCommandLine() = base::CommandLine(argv);
    // The connector is never reached: nothing is built.
    EXPECT_EXIT(CreateUsbDockProcess(nullptr), ::testing::ExitedWithCode(1),
                AllOf(ContainsRegex(c.lines),
                      Not(HasSubstr("Connecting to dockd"))));
  }
}

// The reset's reboot goes through the watchdog daemon; when the reboot
// request does not go out, the factory-reset service hears of it. Each row
// on a device of its own: its own property store and watchdog socket.
class MarkFactoryResetAndRebootTest : public ::testing::Test {
 protected:
  static std::string RebootSource() {
    char value[PROPERTY_VALUE_MAX];
    property_get("persist.glent.last_reboot.src", value, "<unset>");
    return value;
  }

  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
};

TEST_F(MarkFactoryResetAndRebootTest, RebootOutcome) {
  const struct {
    const char* name;
    const char* script;  // Null: no watchdog daemon at all.
    bool result;
    std::vector<std::string> commands;
    bool error_logged;
  } kCases[] = {
      {"the watchdog daemon answers both", "reply,reply", true,
       {Packet("reboot set FDR"), Packet("reboot now")}, false},
      {"the reboot request is not answered", "reply,silent", false,
       {Packet("reboot set FDR"), Packet("reboot now")}, true},
      {"no watchdog daemon", nullptr, false, {}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test::ScratchDevice device;
    std::unique_ptr<testing_watchdog::FakeWatchdog> watchdog;
    if (c.script) {
      watchdog = std::make_unique<testing_watchdog::FakeWatchdog>(
          device.Path("watchdog").value());
      ASSERT_TRUE(watchdog->Start());
      watchdog->SetScript(*testing_watchdog::ParseScript(c.script));
    }
    base::test::ScopedLogCapture log;
    EXPECT_EQ(MarkFactoryResetAndReboot(), c.result);
    if (watchdog) {
      ASSERT_TRUE(watchdog->WaitForConnections(c.commands.size(),
                                               std::chrono::seconds(10)));
      EXPECT_EQ(watchdog->commands(), c.commands);
    }
    // The source is recorded before the reboot is asked for.
    EXPECT_EQ(RebootSource(), "8");
    EXPECT_EQ(log.Contains(logging::LOGGING_ERROR,
                           "The reboot for the factory reset failed; the "
                           "device keeps running (its next boot may still be "
                           "marked for a factory reset)"),
              c.error_logged)
        << ::testing::PrintToString(testing_support::LogLines(log));
  }
}

class UsbDockProcessTest : public ::testing::Test {
 protected:
  UsbDockProcessTest() { RegisterPathProvider(); }

  // Button polls of 100 ms; no daemon mode.
  static FdrConfig Config(int32_t pre_countdown, int32_t countdown) {
    FdrConfig config;
    config.poll_interval = base::Milliseconds(100);
    config.pre_countdown_poll_periods = pre_countdown;
    config.countdown_poll_periods = countdown;
    config.busy_refs = BusyRefsTracker::Create();
    return config;
  }

  std::unique_ptr<UsbDockProcess> CreateProcess(FdrConfig config) {
    return std::make_unique<UsbDockProcess>(
        device_.connector(), std::move(config),
        device_.ProcessEnvironment(std::make_unique<FakeDockdConnector>()));
  }

  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  test::ScratchDevice device_;
};

// The dock service is complete before the factory-reset and power services
// exist; the button is first read once the process object is.
TEST_F(UsbDockProcessTest, DockServiceIsCompleteFirst) {
  const std::vector<std::string> kSteps = {
      "UsbDockService initialized.",
      "Failed to read file " + device_.Path("power_mitigators.json").value(),
      "Button not held, stop polling",
  };
  base::test::ScopedLogCapture log;
  std::unique_ptr<UsbDockProcess> process = CreateProcess(Config(1, 1));
  env_.RunUntilIdle();
  EXPECT_EQ(FragmentsLogged(log, kSteps), kSteps);
}

}  // namespace
}  // namespace ondrel
