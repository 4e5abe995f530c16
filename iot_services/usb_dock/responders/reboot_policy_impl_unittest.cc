#include "iot_services/usb_dock/responders/reboot_policy_impl.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/responders/test/reboot_test.h"
#include "shlib/reboot/watchdog_command.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using test::WatchdogPacket;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr RebootPolicy::RebootSource kOta = RebootUtil::kOta;
constexpr RebootPolicy::RebootSource kThermal = RebootUtil::kThermal;
constexpr char kDeferring[] = "INFO: deferring reboot by: ";

// The deferrals logged, in whole seconds.
std::vector<int64_t> Deferrals(const base::test::ScopedLogCapture& log) {
  std::vector<int64_t> seconds;
  for (const std::string& line : testing_support::LogLines(log)) {
    if (line.rfind(kDeferring, 0) != 0) continue;
    const std::string rest = line.substr(sizeof(kDeferring) - 1);
    int64_t value = -1;
    EXPECT_TRUE(base::StringToInt64(rest.substr(0, rest.find(' ')), &value))
        << line;
    seconds.push_back(value);
  }
  return seconds;
}

// The value a field of the decision's log line shows, e.g. "4 s".
std::string DecisionField(const base::test::ScopedLogCapture& log,
                          const std::string& field) {
  std::string value = "<none>";
  for (const std::string& line : testing_support::LogLines(log)) {
    const size_t at = line.find(field + "='");
    if (line.find("GetRebootDelay():") == std::string::npos ||
        at == std::string::npos) {
      continue;
    }
    const size_t start = at + field.size() + 2;
    value = line.substr(start, line.find('\'', start) - start);
  }
  return value;
}

class RebootPolicyTest : public test::RebootTest {
 protected:
  void Create() {
    policy_ = CreatePolicy();
    policy_->SetRebootHook(base::BindRepeating(&RebootPolicyTest::Hook,
                                               base::Unretained(this)));
    policy_->SetRebootFailedCallback(base::BindRepeating(
        [](std::vector<int>* failed, RebootPolicy::RebootSource source) {
          failed->push_back(static_cast<int>(source));
        },
        &failed_));
  }

  bool Hook(RebootPolicy::RebootSource source, bool perform_fdr) {
    hook_calls_.push_back(std::to_string(static_cast<int>(source)) +
                          (perform_fdr ? ",fdr" : ""));
    return hook_result_;
  }

  // Requests an OTA reboot and tells whether it went ahead at once.
  bool RebootsAtOnce(bool foreground = false) {
    hook_calls_.clear();
    policy_->RequestReboot(kOta, foreground, /*perform_fdr=*/false);
    env_.RunUntilIdle();
    return !hook_calls_.empty();
  }

  // The commands the watchdog daemon received since the last call, once
  // |count| new ones are in.
  std::vector<std::string> NewWatchdogCommands(size_t count) {
    const std::vector<std::string> all =
        WatchdogCommands(commands_seen_ + count);
    std::vector<std::string> fresh(all.begin() + commands_seen_, all.end());
    commands_seen_ = all.size();
    return fresh;
  }

  // The hook says no: decisions are seen without rebooting.
  bool hook_result_ = false;
  std::vector<std::string> hook_calls_;
  std::vector<int> failed_;
  std::unique_ptr<RebootPolicyImpl> policy_;
  size_t commands_seen_ = 0;
};

TEST_F(RebootPolicyTest, WhenAnOtaRebootMayHappen) {
  enum Kind { kDock, kAudio, kActivity };
  struct Event {
    base::TimeDelta at;  // after the policy is made
    Kind kind;
    uint64_t value;
  };
  struct Case {
    const char* name;
    const char* min_idle;  // "": not set
    DockingState docking;
    std::vector<Event> events;
    base::TimeDelta request_at;
    bool foreground;
    bool at_once;
  };
  const auto s = [](int64_t seconds) { return base::Seconds(seconds); };
  const int64_t k2h = 7200;
  const uint64_t kDocked = static_cast<uint64_t>(DockingState::Docked);
  const uint64_t kUndocked = static_cast<uint64_t>(DockingState::Undocked);
  const uint64_t kConfigured =
      static_cast<uint64_t>(UsbAudioState::kSoundCardConfigured);
  const uint64_t kConnected =
      static_cast<uint64_t>(UsbAudioState::kHostConnected);
  const uint64_t kPlaying = static_cast<uint64_t>(UsbAudioState::kHostPlaying);
  const Case kCases[] = {
      {"quiet for over two hours, host connected", "", DockingState::Docked,
       {{s(0), kAudio, kConnected}}, s(k2h + 1), false, true},
      {"the host playing holds it off", "", DockingState::Docked,
       {{s(0), kAudio, kPlaying}}, s(k2h + 1), false, false},
      {"exactly two hours is not enough", "", DockingState::Docked, {},
       s(k2h), false, false},
      {"the start counts as a docking change", "", DockingState::Undocked, {},
       s(k2h - 1), false, false},
      {"a minimum of 60 s", "60", DockingState::Docked, {}, s(61), false,
       true},
      {"a minimum that is no number: two hours", "abc", DockingState::Docked,
       {}, s(61), false, false},
      {"a minimum that is no number: two hours, passed", "1x",
       DockingState::Docked, {}, s(k2h + 1), false, true},
      {"a negative minimum counts as 0", "-5", DockingState::Docked, {}, s(1),
       false, true},
      {"undocking is activity", "", DockingState::Docked,
       {{s(3600), kDock, kUndocked}}, s(k2h + 1), false, false},
      {"docking is activity", "60", DockingState::Undocked,
       {{s(30), kDock, kDocked}}, s(61), false, false},
      {"docking long enough ago", "60", DockingState::Undocked,
       {{s(10), kDock, kDocked}}, s(71), false, true},
      {"no sound card to a configured one is no activity", "60",
       DockingState::Docked, {{s(30), kAudio, kConfigured}}, s(61), false,
       true},
      {"leaving playback is activity", "60", DockingState::Docked,
       {{s(0), kAudio, kPlaying}, {s(30), kAudio, kConfigured}}, s(61), false,
       false},
      {"user activity just now", "60", DockingState::Docked,
       {{s(70), kActivity, 0}}, s(100), false, false},
      {"user activity long ago", "60", DockingState::Docked,
       {{s(70), kActivity, 65}}, s(71), false, true},
      {"a count of seconds beyond any time", "60", DockingState::Docked,
       {{s(70), kActivity, std::numeric_limits<uint64_t>::max()}}, s(71),
       false, true},
      {"in the foreground at once", "", DockingState::Docked,
       {{s(0), kAudio, kPlaying}, {s(0), kActivity, 0}}, s(0), true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetMinIdle(c.min_idle);
    SetDocking(c.docking);
    SetAudio(UsbAudioState::kNoSoundCard);
    Create();
    base::TimeDelta elapsed;
    for (const Event& event : c.events) {
      env_.FastForwardBy(event.at - elapsed);
      elapsed = event.at;
      switch (event.kind) {
        case kDock:
          SetDocking(static_cast<DockingState>(event.value));
          break;
        case kAudio:
          SetAudio(static_cast<UsbAudioState>(event.value));
          break;
        case kActivity:
          ReportActivity(event.value);
          break;
      }
    }
    env_.FastForwardBy(c.request_at - elapsed);
    EXPECT_EQ(RebootsAtOnce(c.foreground), c.at_once);
    policy_.reset();
  }
}

TEST_F(RebootPolicyTest, NegativeMinimumIsLogged) {
  SetMinIdle("-5");
  Create();
  base::test::ScopedLogCapture log;
  EXPECT_EQ(policy_->GetRebootDelay() > base::TimeDelta(), true);
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("WARNING: persist.dock.usb.min_idle_sec is negative "
                       "(-5); using 0."));
  EXPECT_EQ(DecisionField(log, "min_idle_time"), "0 s");
  EXPECT_EQ(DecisionField(log, "kMinIdleTime"), "7200 s");
}

// The tablet sets the wall clock when it connects; a jump of it either way
// changes no decision.
TEST_F(RebootPolicyTest, WallClockJumpsChangeNothing) {
  Create();
  env_.FastForwardBy(base::Minutes(1));
  wall_clock_.Advance(base::Days(30));
  EXPECT_FALSE(RebootsAtOnce());
  ReportActivity(0);
  wall_clock_.Advance(-base::Days(400));
  ReportActivity(0);
  env_.FastForwardBy(base::Hours(1));
  EXPECT_FALSE(RebootsAtOnce());
  policy_->CancelRebootRequest(kOta);

  env_.FastForwardBy(base::Hours(1) + base::Seconds(1));
  wall_clock_.Advance(base::Days(3650));
  base::test::ScopedLogCapture log;
  EXPECT_TRUE(RebootsAtOnce());
  // Log lines still show the wall clock.
  EXPECT_THAT(DecisionField(log, "wall_now"), StartsWith("2032-"));
  EXPECT_EQ(DecisionField(log, "time_since_user_activity"), "7201 s");
}

// An OTA reboot put off is reconsidered after five to ten whole minutes,
// again and again, and goes ahead at the first check after the dock fell
// quiet.
TEST_F(RebootPolicyTest, DeferralIsCheckedAgainAndAgain) {
  SetMinIdle("60");
  SetAudio(UsbAudioState::kHostPlaying);
  Create();
  env_.FastForwardBy(base::Minutes(5));
  base::test::ScopedLogCapture log;
  EXPECT_FALSE(RebootsAtOnce());
  for (int minute = 0; minute < 60; ++minute) {
    env_.FastForwardBy(base::Minutes(1));
  }
  EXPECT_TRUE(hook_calls_.empty());
  const std::vector<int64_t> deferrals = Deferrals(log);
  EXPECT_GE(deferrals.size(), 6u);
  EXPECT_LE(deferrals.size(), 13u);
  for (int64_t seconds : deferrals) {
    EXPECT_EQ(seconds % 60, 0);
    EXPECT_GE(seconds, 300);
    EXPECT_LE(seconds, 600);
  }

  SetAudio(UsbAudioState::kHostConnected);
  env_.FastForwardBy(base::Minutes(20));
  EXPECT_EQ(hook_calls_, std::vector<std::string>{"4"});
  // Nothing is pending once the reboot went ahead (here refused).
  EXPECT_EQ(env_.GetPendingMainThreadTaskCount(), 0u);
}

TEST_F(RebootPolicyTest, NewRequestRestartsTheWait) {
  SetMinIdle("60");
  SetAudio(UsbAudioState::kHostPlaying);
  Create();
  base::test::ScopedLogCapture log;
  EXPECT_FALSE(RebootsAtOnce());
  env_.FastForwardBy(base::Minutes(4));
  policy_->RequestReboot(kOta, false, true);
  env_.RunUntilIdle();
  SetAudio(UsbAudioState::kHostConnected);
  env_.FastForwardBy(base::Minutes(25));
  // One reboot, with the second request's factory reset.
  EXPECT_EQ(hook_calls_, std::vector<std::string>{"4,fdr"});
}

TEST_F(RebootPolicyTest, Cancelling) {
  Create();
  // Nothing to cancel.
  EXPECT_TRUE(policy_->CancelRebootRequest(kOta));
  env_.RunUntilIdle();
  EXPECT_FALSE(RebootsAtOnce());
  // The source is not looked at.
  EXPECT_TRUE(policy_->CancelRebootRequest(kThermal));
  env_.FastForwardBy(base::Hours(3));
  EXPECT_TRUE(hook_calls_.empty());
  EXPECT_TRUE(RebootsAtOnce());

  // A request cancelled before the policy's sequence handled it is
  // dropped; one made after the cancellation is not.
  hook_calls_.clear();
  policy_->RequestReboot(kOta, /*foreground=*/true, /*perform_fdr=*/true);
  EXPECT_TRUE(policy_->CancelRebootRequest(kOta));
  env_.RunUntilIdle();
  EXPECT_TRUE(hook_calls_.empty());
  EXPECT_TRUE(RebootsAtOnce(/*foreground=*/true));
  EXPECT_EQ(watchdog_->connections(), 0u);
}

TEST_F(RebootPolicyTest, ThermalRebootsAtOnceWithoutTheHook) {
  hook_result_ = true;
  SetAudio(UsbAudioState::kHostPlaying);
  Create();
  base::test::ScopedLogCapture log;
  policy_->RequestReboot(kThermal, true, true);
  // A source the policy does not serve.
  policy_->RequestReboot(RebootUtil::kFactoryReset, true, false);
  env_.RunUntilIdle();
  EXPECT_EQ(WatchdogCommands(1),
            std::vector<std::string>{WatchdogPacket("reboot now")});
  EXPECT_TRUE(hook_calls_.empty());
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("INFO: Reboot due to 18"));
  EXPECT_EQ(Property("persist.glent.last_reboot.src"), "18");
}

TEST_F(RebootPolicyTest, HookCanCancel) {
  Create();
  base::test::ScopedLogCapture log;
  EXPECT_TRUE(RebootsAtOnce(/*foreground=*/true));
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("INFO: Reboot cancelled by callback hook."));
  EXPECT_EQ(watchdog_->connections(), 0u);
}

TEST_F(RebootPolicyTest, OtaRebootMarksTheNextBoot) {
  hook_result_ = true;
  Create();
  policy_->RequestReboot(kOta, /*foreground=*/true, /*perform_fdr=*/true);
  env_.RunUntilIdle();
  // The mark that can be taken back goes first: the reset mark cannot.
  EXPECT_EQ(WatchdogCommands(3), (std::vector<std::string>{
                                     WatchdogPacket("reboot set OTA"),
                                     WatchdogPacket("reboot set FDR"),
                                     WatchdogPacket("reboot now")}));
  EXPECT_EQ(Property("persist.glent.last_reboot.src"), "4");
  EXPECT_TRUE(failed_.empty());
}

// A reboot the watchdog daemon does not take is no success: the next-boot
// mark is withdrawn and whoever let it go ahead is told.
TEST_F(RebootPolicyTest, RebootThatDoesNotHappen) {
  using testing_watchdog::Action;
  hook_result_ = true;
  // The daemon holds the reboot command without an answer.
  command_line_.GetProcessCommandLine()->AppendSwitchASCII(
      kWatchdogSocketTimeoutSwitch, "300");
  Create();
  struct Case {
    const char* name;
    RebootPolicy::RebootSource source;
    bool perform_fdr;
    std::vector<testing_watchdog::Step> script;
    std::vector<std::string> commands;
    std::vector<int> failed;
  };
  const Case kCases[] = {
      {"ota, reboot not taken", kOta, false,
       {{Action::kReply}, {Action::kSilent}, {Action::kReply}},
       {WatchdogPacket("reboot set OTA"), WatchdogPacket("reboot now"),
        WatchdogPacket("reboot clear OTA")},
       {4}},
      // Without the wipe mark the device must not reboot: the update would
      // be applied and the user's data kept, though a reset was asked for.
      {"ota with reset, mark not taken", kOta, true,
       {{Action::kReply}, {Action::kSilent}, {Action::kReply}},
       {WatchdogPacket("reboot set OTA"), WatchdogPacket("reboot set FDR"),
        WatchdogPacket("reboot clear OTA")},
       {4}},
      // Without the OTA mark the next boot would take the package as
      // applied and delete it. The daemon may have taken the mark without
      // answering.
      {"ota, OTA mark not taken", kOta, false,
       {{Action::kSilent}, {Action::kReply}},
       {WatchdogPacket("reboot set OTA"), WatchdogPacket("reboot clear OTA")},
       {4}},
      {"ota with reset, OTA mark not taken", kOta, true,
       {{Action::kSilent}, {Action::kReply}},
       {WatchdogPacket("reboot set OTA"), WatchdogPacket("reboot clear OTA")},
       {4}},
      {"thermal, reboot not taken", kThermal, false,
       {{Action::kSilent}},
       {WatchdogPacket("reboot now")},
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    failed_.clear();
    watchdog_->SetScript(c.script);
    base::test::ScopedLogCapture log;
    policy_->RequestReboot(c.source, true, c.perform_fdr);
    env_.RunUntilIdle();
    EXPECT_EQ(NewWatchdogCommands(c.commands.size()), c.commands);
    EXPECT_EQ(failed_, c.failed);
    EXPECT_THAT(testing_support::LogLines(log),
                Contains(HasSubstr("did not happen")));
  }
}

// A reboot library that cannot set a next-boot mark: no reboot, and
// nothing marked, since the reboot would not be what was asked for (an OTA
// without its mark, a reset without the wipe); whoever let it go ahead is
// told.
TEST_F(RebootPolicyTest, MarksTheLibraryCannotSet) {
  hook_result_ = true;
  Create();
  struct Case {
    const char* name;
    RebootUtil::ScopedSupportForTesting::Support support;
    RebootPolicy::RebootSource source;
    bool perform_fdr;
    const char* error;
    std::vector<int> failed;
  };
  const Case kCases[] = {
      {"no factory reset mark", {.fdr = false}, kOta, true,
       "Reboot FDR was requested but is not supported.", {4}},
      {"no OTA mark", {.ota = false}, kOta, false,
       "Reboot for OTA was requested but is not supported.", {4}},
      // Found out before the reset mark is taken, so none is left behind.
      {"no OTA mark, a reset asked for", {.ota = false}, kOta, true,
       "Reboot for OTA was requested but is not supported.", {4}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    failed_.clear();
    RebootUtil::ScopedSupportForTesting support(c.support);
    base::test::ScopedLogCapture log;
    const size_t connections = watchdog_->connections();
    policy_->RequestReboot(c.source, /*foreground=*/true, c.perform_fdr);
    env_.RunUntilIdle();
    EXPECT_EQ(watchdog_->connections(), connections);
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, c.error));
    EXPECT_FALSE(log.Contains(logging::LOGGING_INFO, "Reboot due to"));
    EXPECT_EQ(failed_, c.failed);
  }
}

// The commands wait for the watchdog daemon on another sequence: the
// policy's, which answers the tablet, goes on meanwhile, and learns the
// outcome when the daemon answers.
TEST_F(RebootPolicyTest, RebootsWaitForTheDaemonOffThePolicysSequence) {
  hook_result_ = true;
  command_line_.GetProcessCommandLine()->AppendSwitchASCII(
      kWatchdogSocketTimeoutSwitch, "10000");
  Create();
  struct Case {
    const char* name;
    RebootPolicy::RebootSource source;
    bool perform_fdr;
    const char* held;  // The command the daemon holds.
  };
  const Case kCases[] = {
      {"thermal", kThermal, false, "reboot now"},
      {"ota with a reset", kOta, true, "reboot set OTA"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    watchdog_->SetScript(*testing_watchdog::ParseScript("hold"));
    base::test::ScopedLogCapture log;
    policy_->RequestReboot(c.source, /*foreground=*/true, c.perform_fdr);
    bool ran = false;
    base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
        FROM_HERE, base::BindOnce([](bool* ran) { *ran = true; }, &ran));
    // Only the policy's sequence runs here: the decision, then the task
    // after it.
    base::RunLoop().RunUntilIdle();
    EXPECT_TRUE(ran);
    EXPECT_EQ(NewWatchdogCommands(1),
              std::vector<std::string>{WatchdogPacket(c.held)});
    // The daemon has not answered, and the policy has not waited for it
    // to give up.
    EXPECT_EQ(log.CountContaining("did not happen"), 0u);
    watchdog_->Release();
    env_.RunUntilIdle();
    commands_seen_ = watchdog_->commands().size();
  }
}

// A thermal emergency does not wait behind an OTA try whose mark the
// daemon holds: the OTA try is withdrawn (whoever let it go ahead hears at
// once that it will not reboot) and the thermal reboot goes out at once.
// The withdrawn try takes its mark back once the daemon answers.
TEST_F(RebootPolicyTest, ThermalRebootGoesBeforeAnOtaTry) {
  hook_result_ = true;
  command_line_.GetProcessCommandLine()->AppendSwitchASCII(
      kWatchdogSocketTimeoutSwitch, "60000");
  Create();
  watchdog_->SetScript(*testing_watchdog::ParseScript("hold"));
  base::test::ScopedLogCapture log;
  policy_->RequestReboot(kOta, /*foreground=*/true, /*perform_fdr=*/true);
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(NewWatchdogCommands(1),
            std::vector<std::string>{WatchdogPacket("reboot set OTA")});
  policy_->RequestReboot(kThermal, true, false);
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(failed_, std::vector<int>{4});
  // The OTA's mark is still held.
  EXPECT_EQ(NewWatchdogCommands(1),
            std::vector<std::string>{WatchdogPacket("reboot now")});
  EXPECT_EQ(Property("persist.glent.last_reboot.src"), "18");
  watchdog_->Release();
  env_.RunUntilIdle();
  EXPECT_EQ(NewWatchdogCommands(1),
            std::vector<std::string>{WatchdogPacket("reboot clear OTA")});
  EXPECT_EQ(watchdog_->commands().size(), 3u);
  EXPECT_EQ(failed_, std::vector<int>{4});
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("INFO: Reboot due to 4 was withdrawn before it went "
                       "ahead."));
}

// The user's last activity as the tablet reports it; a report more than
// 5 s older than the one kept is refused.
TEST_F(RebootPolicyTest, ActivityReports) {
  Create();
  env_.FastForwardBy(base::Seconds(100));
  base::test::ScopedLogCapture log;
  // The latest decision's view.
  const auto since_activity = [this, &log] {
    policy_->GetRebootDelay();
    return DecisionField(log, "time_since_user_activity");
  };
  EXPECT_EQ(since_activity(), "inf s");
  ReportActivity(0);
  EXPECT_EQ(since_activity(), "0 s");
  ReportActivity(10);
  EXPECT_EQ(since_activity(), "0 s");
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("WARNING: time_of_last_activity is in the past: "
                       "2023-11-14 22:13:10.000 UTC"));
  ReportActivity(4);
  EXPECT_EQ(since_activity(), "4 s");
  env_.FastForwardBy(base::Seconds(6));
  ReportActivity(15);
  EXPECT_EQ(since_activity(), "15 s");
}

TEST_F(RebootPolicyTest, NothingRunsAfterDestruction) {
  hook_result_ = true;
  SetAudio(UsbAudioState::kHostPlaying);
  Create();
  policy_->RequestReboot(kOta, false, false);
  env_.RunUntilIdle();
  policy_->RequestReboot(kThermal, true, false);
  policy_.reset();
  env_.FastForwardBy(base::Hours(3));
  EXPECT_TRUE(hook_calls_.empty());
  EXPECT_EQ(watchdog_->connections(), 0u);
}

}  // namespace
}  // namespace ondrel
