// VolumeControl: the dock's system volume. A linear volume in [0, 1] and
// dB values map onto the amplifier's volume element; muting and the
// amplifier's power save go through playback switches. Outside changes of
// the volume and mute elements reach the delegate.

#ifndef MEDIA_ALSA_VOLUME_CONTROL_H_
#define MEDIA_ALSA_VOLUME_CONTROL_H_

#include <memory>

namespace ondrel::media {

class VolumeControl {
 public:
  class Delegate {
   public:
    // On the control's sequence, after the volume or mute element changed.
    virtual void OnVolumeOrMuteChanged(float volume, bool muted) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  // The ALSA control over a new call wrapper, configured from the process
  // command line. Create, use and destroy it on one I/O sequence.
  static std::unique_ptr<VolumeControl> Create(Delegate* delegate);

  virtual ~VolumeControl() = default;

  // |volume| as the element can hold it (nearest raw value).
  virtual float RoundTripVolume(float volume) = 0;
  virtual float DbToVolume(float db) = 0;
  virtual float VolumeToDb(float volume) = 0;

  virtual float GetVolume() = 0;
  virtual void SetVolume(float volume) = 0;

  virtual bool IsMuted() = 0;
  virtual void SetMuted(bool muted) = 0;

  // Switches the amplifier's idle elements off (true) or on (false).
  virtual void SetPowerSave(bool power_save) = 0;

  // A ceiling on the volume, for controls that keep one; the ALSA control
  // keeps none and ignores it.
  virtual void SetLimit(float limit) = 0;
};

}  // namespace ondrel::media

#endif  // MEDIA_ALSA_VOLUME_CONTROL_H_
