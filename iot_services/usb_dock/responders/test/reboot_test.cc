/*
 * Plays the surroundings of the reboot policy: a fake watchdog on a socket, a settable wall clock,
 * and docking and audio states that are pushed to observers at once. The socket switch is set and
 * the fake started in the constructor, before a test can create a policy.
 */
#include "iot_services/usb_dock/responders/test/reboot_test.h"

#include <chrono>

#include "base/check.h"
#include "base/command_line.h"
#include "base/time/time.h"
#include "shlib/reboot/watchdog_command.h"

namespace ondrel::test {

std::string WatchdogPacket(const std::string& text) {
  // The terminating NUL is part of the packet: "ab" gives 3 bytes.
  return std::string(text.c_str(), text.size() + 1);
}

RebootTest::RebootTest() {
  const std::string socket = temp_dir_.GetPath().Append("watchdog").value();
  command_line_.GetProcessCommandLine()->AppendSwitchASCII(
      kWatchdogSocketPathSwitch, socket);
  watchdog_ = std::make_unique<testing_watchdog::FakeWatchdog>(socket);
  CHECK(watchdog_->Start());
  wall_clock_.SetNow(base::Time::FromTimeT(1700000000));
}

RebootTest::~RebootTest() = default;

std::unique_ptr<RebootPolicyImpl> RebootTest::CreatePolicy() {
  auto policy = std::make_unique<RebootPolicyImpl>(
      router_.get(), docking_.Observe(), audio_.Observe());
  policy->SetClockForTesting(&wall_clock_);
  return policy;
}

void RebootTest::SetDocking(DockingState state) {
  docking_.SetValue(state);
  // Lets observers handle the new state before the test goes on.
  env_.RunUntilIdle();
}

void RebootTest::SetAudio(UsbAudioState state) {
  audio_.SetValue(state);
  env_.RunUntilIdle();
}

// static
void RebootTest::SetMinIdle(const std::string& seconds) {
  SetProperty(RebootPolicyImpl::kMinIdleProperty, seconds);
}

void RebootTest::ReportActivity(uint64_t seconds_ago) {
  dock_proto::DockRequest request;
  request.set_request_id("status");
  request.set_sequence_number(1);
  request.mutable_status_request()->set_seconds_since_activity(seconds_ago);
  const std::vector<dock_proto::DockResponse> replies = Exchange(request);
  EXPECT_EQ(replies.size(), 1u);
  for (const dock_proto::DockResponse& reply : replies) {
    EXPECT_EQ(Describe(reply), "status/1:REQUEST_SUCCESS");
    EXPECT_FALSE(reply.has_vendor_response());
  }
}

std::vector<std::string> RebootTest::WatchdogCommands(size_t count) {
  // Waits up to 10 seconds of real time. On a timeout the test is marked as failed, and the
  // commands received so far are still returned.
  EXPECT_TRUE(watchdog_->WaitForCommands(count, std::chrono::seconds(10)));
  return watchdog_->commands();
}

}  // namespace ondrel::test
