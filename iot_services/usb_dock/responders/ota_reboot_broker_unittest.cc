#include "iot_services/usb_dock/responders/ota_reboot_broker.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/test/scoped_log_capture.h"
#include "crash/linux/dump_directory.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/responders/fake_reboot_policy.h"
#include "iot_services/usb_dock/responders/test/reboot_test.h"
#include "iot_services/usb_dock/responders/usb_dock_ota.h"
#include "shlib/reboot/watchdog_command.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using test::Describe;
using test::VendorRequest;
using test::VendorResponseOf;
using test::WatchdogPacket;
using testing_watchdog::Action;
using ::testing::Contains;

class OtaRebootBrokerTest : public test::RebootTest {
 protected:
  OtaRebootBrokerTest() {
    command_line_.GetProcessCommandLine()->AppendSwitchASCII(
        kMinidumpPathSwitch, temp_dir_.GetPath().Append("dumps").value());
    ota_path_ = temp_dir_.GetPath().Append("ota.zip");
  }

  ~OtaRebootBrokerTest() override {
    ota_.reset();
    broker_.reset();
    policy_.reset();
  }

  // The updater as the dock service wires it to |broker|.
  void CreateOta(OtaRebootBroker* broker) {
    ota_ = std::make_unique<UsbDockOta>(
        router_.get(), ota_path_, UsbDockOta::kMaxOtaSize,
        base::BindRepeating(&OtaRebootBroker::OnOtaReady,
                            base::Unretained(broker)),
        base::BindRepeating(&OtaRebootBroker::IsOtaPending,
                            base::Unretained(broker)),
        base::BindRepeating(&OtaRebootBroker::CancelPendingOta,
                            base::Unretained(broker)));
    broker->SetUsbDockOta(ota_.get());
  }

  // The whole chain: policy, broker and updater.
  void CreateDock() {
    policy_ = CreatePolicy();
    broker_ = std::make_unique<OtaRebootBroker>(policy_.get());
    CreateOta(broker_.get());
  }

  static dock_proto::DockRequest PushRequest(const std::string& id,
                                            bool foreground,
                                            bool perform_fdr = false) {
    dock_proto::DovrelDockRequest inner;
    dock_proto::OtaPush* push = inner.mutable_ota_push();
    push->set_payload("package");
    push->set_last_chunk(true);
    push->set_foreground(foreground);
    push->set_perform_fdr(perform_fdr);
    return VendorRequest(id, 1, inner);
  }

  static dock_proto::DockRequest HaltRequest(const std::string& id) {
    dock_proto::DovrelDockRequest inner;
    inner.mutable_ota_halt();
    return VendorRequest(id, 1, inner);
  }

  static std::string OnlyReply(
      const std::vector<dock_proto::DockResponse>& replies) {
    return replies.size() == 1 ? Describe(replies[0]) : "<no single reply>";
  }

  std::string Push(const std::string& id, bool foreground) {
    return OnlyReply(Exchange(PushRequest(id, foreground)));
  }

  // While the watchdog daemon holds a command: the reply, without waiting
  // for the try.
  std::string SendWhileATryWaits(const dock_proto::DockRequest& request) {
    return OnlyReply(ExchangeOnMainSequence(request));
  }

  bool UpdatePending() {
    dock_proto::DovrelDockRequest inner;
    inner.mutable_ota_state_request();
    const std::vector<dock_proto::DockResponse> replies =
        Exchange(VendorRequest("state", 1, inner));
    EXPECT_EQ(replies.size(), 1u);
    return !replies.empty() &&
           VendorResponseOf(replies[0]).ota_state().update_pending();
  }

  base::FilePath RebootedFlag() const {
    return base::FilePath(ota_path_.value() + ".rebooted");
  }

  base::FilePath ota_path_;
  std::unique_ptr<RebootPolicyImpl> policy_;
  std::unique_ptr<OtaRebootBroker> broker_;
  std::unique_ptr<UsbDockOta> ota_;
};

TEST_F(OtaRebootBrokerTest, PendingOtaAndItsCancellation) {
  FakeRebootPolicy policy;
  auto broker = std::make_unique<OtaRebootBroker>(&policy);
  EXPECT_FALSE(broker->IsOtaPending());
  base::test::ScopedLogCapture log;
  broker->CancelPendingOta();
  EXPECT_TRUE(policy.requests.empty());

  broker->OnOtaReady(ota_path_, /*foreground=*/true, /*perform_fdr=*/false);
  EXPECT_TRUE(broker->IsOtaPending());
  broker->CancelPendingOta();
  EXPECT_FALSE(broker->IsOtaPending());
  broker->CancelPendingOta();
  EXPECT_EQ(policy.requests,
            (std::vector<std::string>{"RequestReboot(4, true, false)",
                                      "CancelRebootRequest(4)"}));
  const std::vector<std::string> lines = testing_support::LogLines(log);
  EXPECT_THAT(lines, Contains("INFO: Have new OTA to apply. file=" +
                              ota_path_.value() + " foreground=1"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "INFO: Cancelling pending OTA by Host request"),
            1);

  // A reboot that can no longer be stopped: the OTA stays pending.
  broker->OnOtaReady(ota_path_, true, false);
  policy.cancel_result = false;
  EXPECT_FALSE(broker->CancelPendingOta());
  EXPECT_TRUE(broker->IsOtaPending());
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("ERROR: The pending OTA cannot be cancelled: its "
                       "reboot is already under way."));

  // The broker takes its hooks back when it goes.
  ASSERT_TRUE(policy.hook && policy.failed);
  broker.reset();
  EXPECT_FALSE(policy.hook || policy.failed);
}

TEST_F(OtaRebootBrokerTest, HooksMarkAndUnmarkThePackage) {
  FakeRebootPolicy policy;
  OtaRebootBroker broker(&policy);
  {
    base::test::ScopedLogCapture log;
    EXPECT_TRUE(policy.hook.Run(RebootUtil::kOta, false));
    EXPECT_THAT(testing_support::LogLines(log),
                Contains("ERROR: OTA module not found."));
  }
  CreateOta(&broker);
  EXPECT_TRUE(policy.hook.Run(RebootUtil::kThermal, false));
  EXPECT_FALSE(base::PathExists(RebootedFlag()));
  EXPECT_TRUE(policy.hook.Run(RebootUtil::kOta, true));
  EXPECT_TRUE(base::PathExists(RebootedFlag()));

  broker.OnOtaReady(ota_path_, false, false);
  policy.failed.Run(RebootUtil::kThermal);
  EXPECT_TRUE(broker.IsOtaPending());
  EXPECT_TRUE(base::PathExists(RebootedFlag()));
  policy.failed.Run(RebootUtil::kOta);
  EXPECT_FALSE(broker.IsOtaPending());
  EXPECT_FALSE(base::PathExists(RebootedFlag()));
}

// A package pushed in the foreground: the watchdog daemon is asked to mark
// the next boot for the OTA, then to reboot, and the package is marked as
// handed to that reboot.
TEST_F(OtaRebootBrokerTest, EndToEndReboot) {
  CreateDock();
  EXPECT_EQ(Push("p", /*foreground=*/true), "p/1:REQUEST_SUCCESS:OK");
  EXPECT_EQ(WatchdogCommands(2),
            (std::vector<std::string>{WatchdogPacket("reboot set OTA"),
                                      WatchdogPacket("reboot now")}));
  EXPECT_TRUE(base::PathExists(ota_path_));
  EXPECT_TRUE(base::PathExists(RebootedFlag()));
  EXPECT_EQ(Property("persist.glent.last_reboot.src"), "4");
  // Until the reboot comes, another package is refused.
  EXPECT_TRUE(UpdatePending());
  EXPECT_EQ(Push("q", true),
            "q/1:REQUEST_FAILED:OTA already transferred, pending reboot.");
}

// In the background the package waits for the dock to be quiet.
TEST_F(OtaRebootBrokerTest, EndToEndDeferredReboot) {
  SetMinIdle("60");
  CreateDock();
  // The updater's start-up check comes first, as on the device.
  env_.FastForwardBy(base::Seconds(1));
  EXPECT_EQ(Push("p", /*foreground=*/false), "p/1:REQUEST_SUCCESS:OK");
  EXPECT_EQ(watchdog_->connections(), 0u);
  env_.FastForwardBy(base::Minutes(10));
  EXPECT_EQ(WatchdogCommands(2),
            (std::vector<std::string>{WatchdogPacket("reboot set OTA"),
                                      WatchdogPacket("reboot now")}));
  EXPECT_TRUE(base::PathExists(RebootedFlag()));
}

// A reboot the watchdog daemon does not take leaves the package to be
// applied later: the mark is gone, the OTA is no longer pending, and the
// next start schedules it again.
TEST_F(OtaRebootBrokerTest, RebootThatDoesNotHappenKeepsThePackage) {
  // The daemon holds the reboot command without an answer.
  command_line_.GetProcessCommandLine()->AppendSwitchASCII(
      kWatchdogSocketTimeoutSwitch, "1000");
  watchdog_->SetScript(
      {{Action::kReply}, {Action::kSilent}, {Action::kReply}});
  CreateDock();
  base::test::ScopedLogCapture log;
  EXPECT_EQ(Push("p", true), "p/1:REQUEST_SUCCESS:OK");
  EXPECT_EQ(WatchdogCommands(3),
            (std::vector<std::string>{WatchdogPacket("reboot set OTA"),
                                      WatchdogPacket("reboot now"),
                                      WatchdogPacket("reboot clear OTA")}));
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("ERROR: Reboot due to 4 did not happen: the watchdog "
                       "daemon did not take it."));
  EXPECT_TRUE(base::PathExists(ota_path_));
  EXPECT_FALSE(base::PathExists(RebootedFlag()));
  EXPECT_FALSE(UpdatePending());

  // The next start finds the package unapplied and schedules its reboot
  // (the dock counts as quiet at once).
  SetMinIdle("0");
  ota_.reset();
  broker_.reset();
  policy_.reset();
  CreateDock();
  env_.FastForwardBy(base::Seconds(1));
  EXPECT_EQ(WatchdogCommands(5).back(), WatchdogPacket("reboot now"));
  EXPECT_TRUE(base::PathExists(RebootedFlag()));
}

// The tablet halts an OTA while its try waits for the watchdog daemon. As
// long as the try has sent nothing that cannot be taken back, the halt
// stops it and the try takes its OTA mark back: no reset mark, no reboot.
// Once the reset mark or "reboot now" went out, the reboot cannot be
// stopped: the halt fails and the package stays.
TEST_F(OtaRebootBrokerTest, HaltWhileATryWaitsForTheDaemon) {
  command_line_.GetProcessCommandLine()->AppendSwitchASCII(
      kWatchdogSocketTimeoutSwitch, "60000");
  struct Case {
    const char* name;
    bool perform_fdr;
    const char* script;  // The held command is the last one.
    const char* halt_reply;
    std::vector<std::string> commands;
  };
  const std::string kHalted = "h/1:REQUEST_SUCCESS";
  const std::string kRefused =
      "h/1:REQUEST_FAILED:OTA reboot already under way.";
  const Case kCases[] = {
      {"the OTA mark held", true, "hold", kHalted.c_str(),
       {"reboot set OTA", "reboot clear OTA"}},
      {"the reset mark held", true, "reply,hold", kRefused.c_str(),
       {"reboot set OTA", "reboot set FDR", "reboot now"}},
      {"the reboot held", false, "reply,hold", kRefused.c_str(),
       {"reboot set OTA", "reboot now"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t before = watchdog_->commands().size();
    const size_t held = std::count(c.script, c.script + strlen(c.script),
                                   ',') + 1;
    watchdog_->SetScript(*testing_watchdog::ParseScript(c.script));
    CreateDock();
    EXPECT_EQ(SendWhileATryWaits(PushRequest("p", true, c.perform_fdr)),
              "p/1:REQUEST_SUCCESS:OK");
    ASSERT_TRUE(watchdog_->WaitForCommands(before + held,
                                           std::chrono::seconds(10)));
    const bool halted = c.halt_reply == kHalted;
    EXPECT_EQ(SendWhileATryWaits(HaltRequest("h")), c.halt_reply);
    EXPECT_EQ(base::PathExists(ota_path_), !halted);
    EXPECT_EQ(broker_->IsOtaPending(), !halted);
    watchdog_->Release();
    env_.RunUntilIdle();
    std::vector<std::string> expected;
    for (const std::string& command : c.commands) {
      expected.push_back(WatchdogPacket(command));
    }
    const std::vector<std::string> all = watchdog_->commands();
    EXPECT_EQ(std::vector<std::string>(all.begin() + before, all.end()),
              expected);
    ota_.reset();
    broker_.reset();
    policy_.reset();
  }
}

// A try withdrawn by a halt, replaced by the next package's, fails after
// the next package's hook marked it as handed to a reboot: that failure
// belongs to no request, and the next package's reboot goes ahead with its
// mark and its pending state.
TEST_F(OtaRebootBrokerTest, AWithdrawnTrysFailureLeavesTheNextOta) {
  command_line_.GetProcessCommandLine()->AppendSwitchASCII(
      kWatchdogSocketTimeoutSwitch, "300");
  // The first try's OTA mark is not answered.
  watchdog_->SetScript({{Action::kSilent}});
  CreateDock();
  base::test::ScopedLogCapture log;
  EXPECT_EQ(SendWhileATryWaits(PushRequest("p", true)),
            "p/1:REQUEST_SUCCESS:OK");
  ASSERT_TRUE(watchdog_->WaitForCommands(1, std::chrono::seconds(10)));
  EXPECT_EQ(SendWhileATryWaits(HaltRequest("h")), "h/1:REQUEST_SUCCESS");
  EXPECT_EQ(SendWhileATryWaits(PushRequest("q", true)),
            "q/1:REQUEST_SUCCESS:OK");
  EXPECT_EQ(WatchdogCommands(4),
            (std::vector<std::string>{WatchdogPacket("reboot set OTA"),
                                      WatchdogPacket("reboot clear OTA"),
                                      WatchdogPacket("reboot set OTA"),
                                      WatchdogPacket("reboot now")}));
  env_.RunUntilIdle();
  EXPECT_TRUE(base::PathExists(ota_path_));
  EXPECT_TRUE(base::PathExists(RebootedFlag()));
  EXPECT_TRUE(broker_->IsOtaPending());
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("ERROR: Reboot due to 4 did not happen: the watchdog "
                       "daemon did not take the OTA mark."));
}

// While a reboot that cannot be stopped waits for the daemon, the tablet's
// halt fails and a new package is refused; when the reboot then fails, the
// package is no longer pending and nothing else is sent.
TEST_F(OtaRebootBrokerTest, HaltAndPushWhileTheRebootWaits) {
  command_line_.GetProcessCommandLine()->AppendSwitchASCII(
      kWatchdogSocketTimeoutSwitch, "300");
  watchdog_->SetScript({{Action::kReply}, {Action::kSilent}});
  CreateDock();
  EXPECT_EQ(SendWhileATryWaits(PushRequest("p", true)),
            "p/1:REQUEST_SUCCESS:OK");
  ASSERT_TRUE(watchdog_->WaitForCommands(2, std::chrono::seconds(10)));
  EXPECT_EQ(SendWhileATryWaits(HaltRequest("h")),
            "h/1:REQUEST_FAILED:OTA reboot already under way.");
  EXPECT_EQ(SendWhileATryWaits(PushRequest("q", true)),
            "q/1:REQUEST_FAILED:OTA already transferred, pending reboot.");
  EXPECT_EQ(WatchdogCommands(3).back(), WatchdogPacket("reboot clear OTA"));
  env_.RunUntilIdle();
  EXPECT_EQ(watchdog_->commands().size(), 3u);
  EXPECT_TRUE(base::PathExists(ota_path_));
  EXPECT_FALSE(base::PathExists(RebootedFlag()));
  EXPECT_FALSE(broker_->IsOtaPending());
}

}  // namespace
}  // namespace ondrel
