/*
 * Drives one VolumeController over a fake control that writes its calls into a CallLog, and checks
 * after each group of steps which calls reached the control and, at the end, what was logged.
 */
#include "iot_services/usb_dock/audio/volume_controller.h"

#include <memory>

#include "base/test/scoped_log_capture.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/audio/audio_service_test_support.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::LogLines;

TEST(VolumeControllerTest, KeepsTwoLevelsAndAppliesOneOnRequest) {
  CallLog calls;
  VolumeController controller(
      base::BindRepeating(
          [](CallLog* log, media::VolumeControl::Delegate*)
              -> std::unique_ptr<media::VolumeControl> {
            return std::make_unique<FakeVolumeControl>(log);
          },
          &calls),
      -30, -18);
  // Taking the calls out leaves the list empty, so the checks below see only later ones.
  EXPECT_THAT(std::exchange(calls, {}), ElementsAre("volume.SetVolume(-30 dB)"));

  base::test::ScopedLogCapture log;
  controller.SetHostVolumeDb(-10.0004f);  // Held as the element can.
  EXPECT_THAT(calls, IsEmpty());
  // The tolerance is tighter than the 0.0004 dB asked for beyond -10, so an unrounded level would
  // fail.
  EXPECT_NEAR(controller.GetHostVolumeDb(), -10, 1e-4);
  controller.SelectVolume(VolumeController::kEarconLevel);
  controller.SelectVolume(VolumeController::kHostLevel);
  controller.SelectVolume(2);  // Nothing.
  controller.SetPowerSave(true);
  EXPECT_THAT(calls, ElementsAre("volume.SetVolume(-18 dB)",
                                 "volume.SetVolume(-10 dB)",
                                 "volume.SetPowerSave(true)"));
  // The fake reads level 0.5 as -50 dB. The report is only logged; neither stored level changes.
  controller.OnVolumeOrMuteChanged(0.5f, true);
  EXPECT_THAT(LogLines(log),
              ElementsAre("INFO: Host volume changing: -30 dB -> -10.0004 dB",
                          "INFO: System volume/mute state changed: volume: -50 "
                          "dB, muted: true"));
}

}  // namespace
}  // namespace ondrel
