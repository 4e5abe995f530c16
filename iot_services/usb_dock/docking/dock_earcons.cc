/*
 * Turns boot state and factory-reset progress into requests to a borrowed audio service. The
 * start-up decision works from what it reads at the time of the call and remembers nothing. The
 * reset path does carry state: the play id of the countdown is kept from one event to the next, so
 * that a later event can stop that sound.
 */
#include "iot_services/usb_dock/docking/dock_earcons.h"

#include "base/logging.h"
#include "iot_services/usb_dock/audio/audio_service_control.h"
#include "iot_services/usb_dock/audio/earcon_resources.h"
#include "iot_services/usb_dock/docking/docking_manager_interface.h"
#include "service_base/system_properties.h"
#include "service_base/system_property.h"

namespace ondrel {

DockEarcons::DockEarcons(AudioServiceControl* audio) : audio_(audio) {}

DockEarcons::~DockEarcons() = default;

void DockEarcons::MaybePlayStartupEarcon(
    SystemProperties* properties, DockingManagerInterface* docking_manager) {
  if (GetSystemProperty(kRebootModeProperty) != "cold_boot") {
    LOG(INFO) << "Suppressed startup earcon, reason: not a cold reboot";
    return;
  }
  if (docking_manager->IsHallSensorTriggered()) {
    LOG(INFO) << "Suppressed startup earcon, reason: hall sensor is triggered";
    return;
  }
  if (properties->GetOobeState() == OobeState::kPaired) {
    LOG(INFO) << "Suppressed startup earcon, reason: paired";
    return;
  }
  LOG(INFO) << "Playing startup earcon";
  if (!audio_->Play(kEarconStartUp)) {
    LOG(ERROR) << "Unable to play startup earcon, might because of amplifer "
                  "shutdown or missing sound resource.";
  }
}

void DockEarcons::OnFdrEvent(int state) {
  switch (state) {
    case 0:
    case 1:
      // Nothing is stopped before a first countdown. The id is not cleared, so states 2, 1, 0 stop
      // the same id twice.
      if (fdr_earcon_play_id_) audio_->Stop(*fdr_earcon_play_id_);
      return;
    case 2:
      // A countdown that fails to start also overwrites the old id, leaving nothing to stop.
      fdr_earcon_play_id_ = audio_->Play(kEarconFactoryResetCountdown);
      return;
    case 3:
      audio_->Play(kEarconFactoryResetStart);
      return;
    default:
      LOG(WARNING) << "Unknown FDR event. event=" << state;
  }
}

}  // namespace ondrel
