/*
 * Converts decibels to levels of the volume control, keeps one level for the host and one for the
 * earcons, and sends one to the control when it is selected. Levels are stored as the control can
 * hold them, so what is read back is what would be applied.
 */
#include "iot_services/usb_dock/audio/volume_controller.h"

#include "base/logging.h"

namespace ondrel {

VolumeController::VolumeController(const Factory& factory, float host_db,
                                   float earcon_db)
    : control_(factory.Run(this)) {
  host_level_ = LevelOf(host_db);
  earcon_level_ = LevelOf(earcon_db);
  control_->SetVolume(host_level_);
}

VolumeController::~VolumeController() = default;

float VolumeController::LevelOf(float db) {
  return control_->RoundTripVolume(control_->DbToVolume(db));
}

void VolumeController::SetHostVolumeDb(float db) {
  // Logged before the level changes, to show the old value; the new one is the value asked for,
  // before rounding.
  LOG(INFO) << "Host volume changing: " << control_->VolumeToDb(host_level_)
            << " dB -> " << db << " dB";
  host_level_ = LevelOf(db);
}

void VolumeController::SelectVolume(int which) {
  if (which == kHostLevel) {
    control_->SetVolume(host_level_);
  } else if (which == kEarconLevel) {
    control_->SetVolume(earcon_level_);
  }
}

float VolumeController::GetHostVolumeDb() {
  return control_->VolumeToDb(host_level_);
}

void VolumeController::SetPowerSave(bool on) { control_->SetPowerSave(on); }

void VolumeController::OnVolumeOrMuteChanged(float volume, bool muted) {
  if (!control_) return;  // Still being made.
  LOG(INFO) << "System volume/mute state changed: volume: "
            << control_->VolumeToDb(volume)
            << " dB, muted: " << (muted ? "true" : "false");
}

}  // namespace ondrel
