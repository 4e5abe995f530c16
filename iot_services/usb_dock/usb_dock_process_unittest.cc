#include "iot_services/usb_dock/usb_dock_process.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/strings/string_util.h"
#include "base/task/sequenced_task_runner.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "external_mojo/test/test_util.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/fdr/mojom/fdr.mojom.h"
#include "iot_services/usb_dock/link/fake_dockd_connector.h"
#include "iot_services/usb_dock/test/scratch_device.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "platform/properties/properties.h"
#include "service_base/path_provider.h"
#include "system/reboot/reboot_util.h"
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

constexpr char kRebootFailed[] = "The reboot for the factory reset failed";

// Each row on a device of its own: its own property store and watchdog
// socket.
class FactoryResetRebooterTest : public ::testing::Test {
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

TEST_F(FactoryResetRebooterTest, Outcomes) {
  const struct {
    const char* name;
    const char* script;  // Null: no watchdog daemon at all.
    bool fdr_supported;
    bool started;
    std::vector<std::string> commands;
    // ERROR lines of failed tries: the first failure is logged at once,
    // the next ones within a minute only counted.
    size_t failure_lines;
  } kCases[] = {
      {"the watchdog daemon takes both", "reply,reply", true, true,
       {Packet("reboot set FDR"), Packet("reboot now")}, 0},
      {"a reboot not answered is tried again at once, mark included",
       "reply,silent", true, true,
       {Packet("reboot set FDR"), Packet("reboot now"),
        Packet("reboot set FDR"), Packet("reboot now")},
       1},
      // A reboot without the mark would skip the reset the user asked for.
      {"a mark not answered: no reboot in that try, marked again",
       "silent,reply,reply", true, true,
       {Packet("reboot set FDR"), Packet("reboot set FDR"),
        Packet("reboot now")},
       1},
      {"no watchdog daemon: under way, tried again", nullptr, true, true, {},
       1},
      {"the next boot cannot be marked", "reply,reply", false, false, {}, 0},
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
    RebootUtil::ScopedSupportForTesting support({.fdr = c.fdr_supported});
    base::test::ScopedLogCapture log;
    FactoryResetRebooter rebooter;
    EXPECT_EQ(rebooter.Start(), c.started);
    env_.RunUntilIdle();
    if (watchdog) {
      ASSERT_TRUE(watchdog->WaitForConnections(c.commands.size(),
                                               std::chrono::seconds(10)));
      EXPECT_EQ(watchdog->commands(), c.commands);
    }
    EXPECT_EQ(log.CountContaining(kRebootFailed), c.failure_lines)
        << ::testing::PrintToString(testing_support::LogLines(log));
    for (const auto& record : log.records()) {
      if (record.message.find(kRebootFailed) != std::string::npos) {
        EXPECT_EQ(record.severity, logging::LOGGING_ERROR);
      }
    }
    EXPECT_EQ(log.Contains(logging::LOGGING_ERROR,
                           "SetFdrForNextReboot not supported, not "
                           "attempting FDR"),
              !c.fdr_supported);
    // The source is recorded before the reboot is asked for, and only
    // when a reset is under way and the daemon's socket is there: without
    // it nothing is sent at all.
    EXPECT_EQ(RebootSource(), c.started && c.script ? "8" : "<unset>");
  }
}

// While the watchdog daemon does not answer, the reset is tried again at
// once, then after 100 ms doubling to 5 s, until the daemon takes it;
// nothing after.
TEST_F(FactoryResetRebooterTest, BacksOffUntilTheRebootGoesOut) {
  test::ScratchDevice device;
  testing_watchdog::FakeWatchdog watchdog(device.Path("watchdog").value());
  ASSERT_TRUE(watchdog.Start());
  // Ten marks unanswered, then every command answered.
  std::vector<testing_watchdog::Step> silent(10);
  for (testing_watchdog::Step& step : silent) {
    step.action = testing_watchdog::Action::kSilent;
  }
  watchdog.SetScript(silent);
  FactoryResetRebooter rebooter;
  const base::TimeTicks start = base::TimeTicks::Now();
  ASSERT_TRUE(rebooter.Start());
  const struct {
    int64_t at_ms;
    size_t tries;  // So far, each a mark that got no answer.
  } kSteps[] = {{0, 2},    {99, 2},    {100, 3},    {299, 3},
                {300, 4},  {699, 4},   {700, 5},    {1500, 6},
                {3100, 7}, {6299, 7},  {6300, 8},   {11300, 9},
                {16299, 9}, {16300, 10}};
  for (const auto& step : kSteps) {
    env_.FastForwardBy(start + base::Milliseconds(step.at_ms) -
                       base::TimeTicks::Now());
    ASSERT_TRUE(watchdog.WaitForCommands(step.tries, std::chrono::seconds(10)));
    EXPECT_EQ(watchdog.commands().size(), step.tries)
        << "at " << step.at_ms << " ms";
    // Asking again while a try waits changes nothing.
    EXPECT_TRUE(rebooter.Start());
  }

  env_.FastForwardBy(base::Seconds(5));
  ASSERT_TRUE(watchdog.WaitForCommands(12, std::chrono::seconds(10)));
  env_.FastForwardBy(base::Seconds(60));
  std::vector<std::string> expected(11, Packet("reboot set FDR"));
  expected.push_back(Packet("reboot now"));
  EXPECT_EQ(watchdog.commands(), expected);
}

// The tries wait for the watchdog daemon on another sequence: the main
// sequence, which answers the tablet, goes on meanwhile.
TEST_F(FactoryResetRebooterTest, TriesRunOffTheMainSequence) {
  test::ScratchDevice device;
  base::CommandLine::ForCurrentProcess()->AppendSwitchASCII(
      "watchdog-unix-socket-timeout-ms", "10000");
  testing_watchdog::FakeWatchdog watchdog(device.Path("watchdog").value());
  ASSERT_TRUE(watchdog.Start());
  watchdog.SetScript(*testing_watchdog::ParseScript("hold"));
  FactoryResetRebooter rebooter;
  ASSERT_TRUE(rebooter.Start());
  ASSERT_TRUE(watchdog.WaitForCommands(1, std::chrono::seconds(10)));
  bool ran = false;
  base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
      FROM_HERE, base::BindOnce([](bool* ran) { *ran = true; }, &ran));
  base::RunLoop().RunUntilIdle();
  EXPECT_TRUE(ran);
  // The mark is still unanswered.
  EXPECT_EQ(watchdog.commands(),
            std::vector<std::string>{Packet("reboot set FDR")});

  watchdog.Release();
  ASSERT_TRUE(watchdog.WaitForCommands(2, std::chrono::seconds(10)));
  env_.RunUntilIdle();
  EXPECT_EQ(watchdog.commands(),
            (std::vector<std::string>{Packet("reboot set FDR"),
                                      Packet("reboot now")}));
}

// A daemon that stays away: the first failed try is an ERROR at once; the
// next ones are counted into one ERROR a minute at most.
TEST_F(FactoryResetRebooterTest, RepeatedFailuresAreReportedOnceAMinute) {
  test::ScratchDevice device;
  base::test::ScopedLogCapture log;
  FactoryResetRebooter rebooter;
  const base::TimeTicks start = base::TimeTicks::Now();
  ASSERT_TRUE(rebooter.Start());
  // Tries at 0, 0, 0.1, 0.3, 0.7, 1.5, 3.1, 6.3, 11.3 s, then every 5 s.
  const struct {
    int64_t at_ms;
    size_t lines;
    const char* last;  // What the last line ends with.
  } kSteps[] = {
      {0, 1, "marked for a factory reset)"},
      {61299, 1, "marked for a factory reset)"},
      {61300, 2, "; failed tries since the last report: 18"},
      {126299, 2, "; failed tries since the last report: 18"},
      {126300, 3, "; failed tries since the last report: 13"},
  };
  for (const auto& step : kSteps) {
    env_.FastForwardBy(start + base::Milliseconds(step.at_ms) -
                       base::TimeTicks::Now());
    std::vector<std::string> lines;
    for (const auto& record : log.records()) {
      if (record.message.find(kRebootFailed) == std::string::npos) continue;
      EXPECT_EQ(record.severity, logging::LOGGING_ERROR);
      lines.push_back(record.message);
    }
    ASSERT_EQ(lines.size(), step.lines) << "at " << step.at_ms << " ms";
    EXPECT_TRUE(base::EndsWith(lines.back(), step.last)) << lines.back();
  }
}

// However many tries a reset takes, the next boot's source is recorded
// once, and this boot's own last reboot source stays what it was.
TEST_F(FactoryResetRebooterTest, ARetriedResetRecordsItsSourceOnce) {
  test::ScratchDevice device;
  ASSERT_EQ(property_set("persist.glent.last_reboot.src", "1"), 0);
  ASSERT_EQ(property_set("ro.boot.reboot_mode", "cold_boot"), 0);
  RebootUtil::ResetForTesting();
  testing_watchdog::FakeWatchdog watchdog(device.Path("watchdog").value());
  ASSERT_TRUE(watchdog.Start());
  watchdog.SetScript(
      *testing_watchdog::ParseScript("reply,silent,reply,silent,reply,reply"));
  base::test::ScopedLogCapture log;
  FactoryResetRebooter rebooter;
  ASSERT_TRUE(rebooter.Start());
  env_.FastForwardBy(base::Seconds(1));
  ASSERT_TRUE(watchdog.WaitForCommands(6, std::chrono::seconds(10)));
  EXPECT_EQ(log.CountContaining("Set next reboot source"), 1u);
  EXPECT_EQ(RebootSource(), "8");
  EXPECT_EQ(static_cast<unsigned>(RebootUtil::GetLastRebootSource()), 10u);
}

class RecordingFdrObserver : public iot::fdr::mojom::FdrObserver {
 public:
  void OnFdrStateChanged(iot::fdr::mojom::FdrState state) override {
    states.push_back(state);
  }
  mojo::PendingRemote<iot::fdr::mojom::FdrObserver> Bind() {
    return receiver_.BindNewPipeAndPassRemote();
  }

  std::vector<iot::fdr::mojom::FdrState> states;

 private:
  mojo::Receiver<iot::fdr::mojom::FdrObserver> receiver_{this};
};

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

// A button held through the countdown: the observers hear the reset start,
// the watchdog daemon is asked, and a reboot it did not take is asked for
// again; the reset stays under way.
TEST_F(UsbDockProcessTest, ButtonResetIsSeenThrough) {
  ASSERT_TRUE(base::WriteFile(device_.Path("button"), "0"));
  testing_watchdog::FakeWatchdog watchdog(device_.Path("watchdog").value());
  ASSERT_TRUE(watchdog.Start());
  watchdog.SetScript(*testing_watchdog::ParseScript("reply,silent"));
  base::test::ScopedLogCapture log;
  std::unique_ptr<UsbDockProcess> process = CreateProcess(Config(1, 1));

  std::unique_ptr<ExternalConnector> client = device_.Connect();
  mojo::Remote<iot::fdr::mojom::FdrService> fdr;
  client->BindInterface(kFdrServiceName, fdr.BindNewPipeAndPassReceiver(),
                        /*async=*/true);
  RecordingFdrObserver observer;
  fdr->AddObserver(observer.Bind());
  env_.FastForwardBy(base::Milliseconds(250));
  ASSERT_TRUE(watchdog.WaitForConnections(4, std::chrono::seconds(10)));
  test::RunUntil([&] {
    return !observer.states.empty() &&
           observer.states.back() == iot::fdr::mojom::FdrState::kResetStarting;
  });
  EXPECT_EQ(watchdog.commands(),
            (std::vector<std::string>{
                Packet("reboot set FDR"), Packet("reboot now"),
                Packet("reboot set FDR"), Packet("reboot now")}));
  EXPECT_EQ(log.CountContaining(kRebootFailed), 1u);

  // Whoever asks later hears that the reset is under way.
  RecordingFdrObserver late;
  fdr->AddObserver(late.Bind());
  test::RunUntil([&] { return !late.states.empty(); });
  EXPECT_EQ(late.states, std::vector<iot::fdr::mojom::FdrState>{
                             iot::fdr::mojom::FdrState::kResetStarting});
}

}  // namespace
}  // namespace ondrel
