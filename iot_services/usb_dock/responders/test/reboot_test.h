// A fixture for the reboot policy and the OTA reboot broker: the responder
// fixture's router and mock time, the watchdog daemon played by a fake on a
// socket in the test's directory (so nothing can reach the machine's own),
// and the docking and USB audio states as plain observables.

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_TEST_REBOOT_TEST_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_TEST_REBOOT_TEST_H_

#include <memory>
#include <string>
#include <vector>

#include "base/test/scoped_command_line.h"
#include "base/test/simple_test_clock.h"
#include "iot_services/usb_dock/audio/usb_audio_state.h"
#include "iot_services/usb_dock/docking/docking_state.h"
#include "iot_services/usb_dock/responders/reboot_policy_impl.h"
#include "iot_services/usb_dock/responders/test/responder_test.h"
#include "service_base/observable.h"
#include "testing/fake_watchdog/fake_watchdog.h"

namespace ondrel::test {

// A watchdog command as it crosses the socket.
std::string WatchdogPacket(const std::string& text);

class RebootTest : public ResponderTest {
 protected:
  RebootTest();
  ~RebootTest() override;

  // A policy over the current docking and audio states, on the test's
  // wall clock.
  std::unique_ptr<RebootPolicyImpl> CreatePolicy();

  void SetDocking(DockingState state);
  void SetAudio(UsbAudioState state);
  // "" removes the property.
  static void SetMinIdle(const std::string& seconds);
  // Plays a status request reporting the user's last activity.
  void ReportActivity(uint64_t seconds_ago);

  // The commands the watchdog daemon has received, once |count| are in.
  std::vector<std::string> WatchdogCommands(size_t count);

  base::test::ScopedCommandLine command_line_;
  std::unique_ptr<testing_watchdog::FakeWatchdog> watchdog_;
  base::SimpleTestClock wall_clock_;
  Observable<DockingState> docking_{DockingState::Docked};
  Observable<UsbAudioState> audio_{UsbAudioState::kNoSoundCard};
};

}  // namespace ondrel::test

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_TEST_REBOOT_TEST_H_
