/*
 * Runs the earcon decisions against a fake audio service and a fake docking manager, with system
 * properties held in memory. Both tests are tables: a row sets the inputs, makes the calls, then
 * compares the complete list of audio calls and the complete list of log lines, so an extra call
 * or line fails as surely as a missing one. The start-up test shares one fixture between its rows
 * and resets it for each; the reset test builds new objects for each row, because the class
 * remembers a countdown.
 */
#include "iot_services/usb_dock/docking/dock_earcons.h"

#include <memory>
#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/audio/fake_audio_service.h"
#include "iot_services/usb_dock/docking/fake_docking_manager.h"
#include "service_base/system_properties.h"
#include "service_base/system_property.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using Lines = std::vector<std::string>;

// Members are built in the order declared, so audio_ must stay above earcons_, which takes its
// address.
class DockEarconsTest : public testing::Test {
 protected:
  DockEarconsTest() { UseInMemorySystemProperties(); }

  std::unique_ptr<SystemProperties> properties_ = CreateSystemProperties();
  FakeAudioService audio_;
  FakeDockingManager docking_manager_;
  DockEarcons earcons_{&audio_};
};

// The rows also pin the order of the checks: a row where two reasons apply expects only the log
// line of the earlier one. With the amplifier off, Play(0) is still expected, since the request is
// made before it can fail.
TEST_F(DockEarconsTest, StartupEarcon) {
  const struct {
    const char* name;
    const char* reboot_mode;  // Null: not set.
    bool hall_sensor_triggered;
    const char* oobe_state;  // Null: not set.
    bool play_succeeds;
    Lines calls;
    Lines log;
  } kCases[] = {
      {"cold boot, undocked, not paired", "cold_boot", false, "unpaired", true,
       {"Play(0)"},
       {"INFO: Playing startup earcon"}},
      {"pairing never recorded counts as not paired", "cold_boot", false,
       nullptr, true, {"Play(0)"}, {"INFO: Playing startup earcon"}},
      {"watchdog reboot, whatever the docking state", "watchdog_reboot", true,
       "unpaired", true, {},
       {"INFO: Suppressed startup earcon, reason: not a cold reboot"}},
      {"watchdog reboot, undocked", "watchdog_reboot", false, "unpaired",
       true, {},
       {"INFO: Suppressed startup earcon, reason: not a cold reboot"}},
      {"no reboot mode", nullptr, false, "unpaired", true, {},
       {"INFO: Suppressed startup earcon, reason: not a cold reboot"}},
      {"the mode must match exactly", "cold_boot ", false, "unpaired", true,
       {}, {"INFO: Suppressed startup earcon, reason: not a cold reboot"}},
      {"cold boot with the tablet docked", "cold_boot", true, "unpaired", true,
       {},
       {"INFO: Suppressed startup earcon, reason: hall sensor is triggered"}},
      {"docked wins over paired", "cold_boot", true, "paired", true, {},
       {"INFO: Suppressed startup earcon, reason: hall sensor is triggered"}},
      {"cold boot, undocked, paired", "cold_boot", false, "paired", true, {},
       {"INFO: Suppressed startup earcon, reason: paired"}},
      {"the amplifier is off", "cold_boot", false, "unpaired", false,
       {"Play(0)"},
       {"INFO: Playing startup earcon",
        "ERROR: Unable to play startup earcon, might because of amplifer "
        "shutdown or missing sound resource."}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Called for each row so that a null column means "not set" and not the value left by the row
    // before.
    UseInMemorySystemProperties();
    if (c.reboot_mode)
      SetSystemProperty(DockEarcons::kRebootModeProperty, c.reboot_mode);
    if (c.oobe_state) SetSystemProperty("persist.glent.oobe.state", c.oobe_state);
    docking_manager_.hall_sensor_triggered = c.hall_sensor_triggered;
    audio_.play_succeeds = c.play_succeeds;
    // The fake is shared, so calls from earlier rows must go before this row's are compared.
    audio_.ClearCalls();
    // Capture starts after the set-up, so only lines logged by the call under test are compared.
    base::test::ScopedLogCapture log;
    earcons_.MaybePlayStartupEarcon(properties_.get(), &docking_manager_);
    EXPECT_EQ(audio_.calls(), c.calls);
    EXPECT_EQ(testing_support::LogLines(log), c.log);
  }
}

// Each row starts afresh and plays its states in order.
TEST(DockEarconsFdrTest, ResetStatesBecomeEarcons) {
  // The number in Play is the sound, the number in Stop is the play id, which the fake counts from
  // 1. States {2, 2, 1} therefore play sound 2 twice and stop id 2: the first id has been
  // replaced.
  const struct {
    const char* name;
    std::vector<int> states;
    bool play_succeeds;
    Lines calls;
    Lines log;
  } kCases[] = {
      {"countdown, then the button is let go", {2, 1}, true,
       {"Play(2)", "Stop(1)"}, {}},
      {"countdown, then idle", {2, 0}, true, {"Play(2)", "Stop(1)"}, {}},
      {"reset starts, then idle stops the remembered countdown",
       {2, 3, 0},
       true,
       {"Play(2)", "Play(3)", "Stop(1)"},
       {}},
      {"the countdown id is kept after it is stopped", {2, 1, 0}, true,
       {"Play(2)", "Stop(1)", "Stop(1)"}, {}},
      {"reset start is not remembered", {3, 0}, true, {"Play(3)"}, {}},
      {"idle and pre-countdown with nothing to stop", {0, 1}, true, {}, {}},
      {"a second countdown replaces the first", {2, 2, 1}, true,
       {"Play(2)", "Play(2)", "Stop(2)"}, {}},
      {"a countdown that did not start leaves nothing to stop", {2, 1}, false,
       {"Play(2)"}, {}},
      {"unknown states are logged and ignored",
       {5, -1},
       true,
       {},
       {"WARNING: Unknown FDR event. event=5",
        "WARNING: Unknown FDR event. event=-1"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Rows expect Stop(1) again and again, so the id count and the remembered countdown must both
    // start anew.
    FakeAudioService audio;
    audio.play_succeeds = c.play_succeeds;
    DockEarcons earcons(&audio);
    base::test::ScopedLogCapture log;
    for (int state : c.states) earcons.OnFdrEvent(state);
    EXPECT_EQ(audio.calls(), c.calls);
    EXPECT_EQ(testing_support::LogLines(log), c.log);
  }
}

}  // namespace
}  // namespace ondrel
