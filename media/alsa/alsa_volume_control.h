// AlsaVolumeControl: the system volume on ALSA simple mixer elements.
//
// Switches, read once at construction (an empty value counts as absent):
//   "alsa-volume-device-name"  mixer device of the volume element
//                              (default "alsa-output-device", else
//                              "default")
//   "alsa-volume-element-name" volume element (default "Master")
//   "alsa-mute-device-name"    mixer device of the mute element (default
//                              the volume device)
//   "alsa-mute-element-name"   mute element (default: the volume element
//                              when it has a playback switch, else "Mute"
//                              when that has one)
//   "alsa-amp-device-name"     mixer device of the amplifier's elements
//                              (default the volume device)
//   "alsa-amp-element-name"    the amplifier's idle elements, separated by
//                              commas
//
// Switch loops cover an element's own channels (0 up to the first one it
// lacks), so a muted stereo element reads as muted.

#ifndef MEDIA_ALSA_ALSA_VOLUME_CONTROL_H_
#define MEDIA_ALSA_ALSA_VOLUME_CONTROL_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/timer/timer.h"
#include "media/alsa/alsa_wrapper.h"
#include "media/alsa/scoped_alsa_mixer.h"
#include "media/alsa/volume_control.h"

namespace ondrel::media {

class AlsaVolumeControl : public VolumeControl {
 public:
  // Power save is examined and applied again this often while it lasts.
  static constexpr base::TimeDelta kPowerSaveRefresh = base::Seconds(300);

  AlsaVolumeControl(Delegate* delegate, std::unique_ptr<AlsaWrapper> alsa);
  AlsaVolumeControl(const AlsaVolumeControl&) = delete;
  AlsaVolumeControl& operator=(const AlsaVolumeControl&) = delete;
  ~AlsaVolumeControl() override;

  // VolumeControl:
  float RoundTripVolume(float volume) override;
  float DbToVolume(float db) override;
  float VolumeToDb(float volume) override;
  float GetVolume() override;
  void SetVolume(float volume) override;
  bool IsMuted() override;
  void SetMuted(bool muted) override;
  void SetPowerSave(bool power_save) override;
  void SetLimit(float limit) override;

 private:
  std::optional<bool> IsElementAllMuted(ScopedAlsaMixer* mixer);
  bool SetElementAllMuted(ScopedAlsaMixer* mixer, bool muted);
  // The element's channels, 0 up to the first one it lacks (at most 32).
  int PlaybackChannels(snd_mixer_elem_t* element);
  std::string ChooseMuteElement(const std::string& volume_device,
                                const std::string& volume_element,
                                const std::string& mute_device);
  // The raw value nearest to |volume| in the element's range.
  long RawVolume(float volume) const;
  void OnPowerSaveTimer();

  static int OnMixerElementEvent(snd_mixer_elem_t* element, unsigned int mask);

  Delegate* const delegate_;
  std::unique_ptr<AlsaWrapper> alsa_;
  std::string volume_mixer_device_name_;
  std::string volume_mixer_element_name_;
  std::string mute_mixer_device_name_;
  std::string mute_mixer_element_name_;
  std::string amp_mixer_device_name_;
  std::vector<std::string> amp_mixer_element_names_;
  int64_t volume_range_min_ = 0;
  int64_t volume_range_max_ = 0;
  std::unique_ptr<ScopedAlsaMixer> volume_mixer_;
  std::unique_ptr<ScopedAlsaMixer> mute_mixer_;
  ScopedAlsaMixer* mute_mixer_ptr_ = nullptr;
  std::vector<std::unique_ptr<ScopedAlsaMixer>> amp_mixers_;
  bool power_save_ = false;
  base::OneShotTimer power_save_timer_;
};

}  // namespace ondrel::media

#endif  // MEDIA_ALSA_ALSA_VOLUME_CONTROL_H_
