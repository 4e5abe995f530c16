#include "iot_services/usb_dock/responders/ota_reboot_broker.h"

#include <algorithm>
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

  std::string Push(const std::string& id, bool foreground) {
    dock_proto::DovrelDockRequest inner;
    dock_proto::OtaPush* push = inner.mutable_ota_push();
    push->set_payload("package");
    push->set_last_chunk(true);
    push->set_foreground(foreground);
    const std::vector<dock_proto::DockResponse> replies =
        Exchange(VendorRequest(id, 1, inner));
    return replies.size() == 1 ? Describe(replies[0]) : "<no single reply>";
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

}  // namespace
}  // namespace ondrel
