// VolumeController: the amplifier's volume while it is powered, on the
// AudioIO thread. It keeps two levels of the volume control, the host's
// and the earcons', and applies one of them on request; changes made by
// others are only logged.

#ifndef IOT_SERVICES_USB_DOCK_AUDIO_VOLUME_CONTROLLER_H_
#define IOT_SERVICES_USB_DOCK_AUDIO_VOLUME_CONTROLLER_H_

#include <memory>

#include "base/functional/callback.h"
#include "media/alsa/volume_control.h"

namespace ondrel {

class VolumeController : public media::VolumeControl::Delegate {
 public:
  using Factory = base::RepeatingCallback<std::unique_ptr<media::VolumeControl>(
      media::VolumeControl::Delegate* delegate)>;

  enum Level : int {
    kHostLevel = 0,
    kEarconLevel = 1,
  };

  // Makes the volume control and applies the host level.
  VolumeController(const Factory& factory, float host_db, float earcon_db);
  VolumeController(const VolumeController&) = delete;
  VolumeController& operator=(const VolumeController&) = delete;
  ~VolumeController() override;

  // Changes the host level without applying it.
  void SetHostVolumeDb(float db);
  // Applies kHostLevel or kEarconLevel; any other value does nothing.
  void SelectVolume(int which);
  float GetHostVolumeDb();
  void SetPowerSave(bool on);

  // media::VolumeControl::Delegate:
  void OnVolumeOrMuteChanged(float volume, bool muted) override;

 private:
  // |db| as a level the control can hold.
  float LevelOf(float db);

  std::unique_ptr<media::VolumeControl> control_;
  float host_level_ = 0;
  float earcon_level_ = 0;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_AUDIO_VOLUME_CONTROLLER_H_
