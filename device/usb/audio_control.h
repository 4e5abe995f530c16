// AudioControl: the switch of the system audio bridge, the kernel path that
// carries the tablet's USB audio to the amplifier. The audio service asks
// for the bridge; an earcon playing through the same amplifier, or a
// release for debugging, holds it stopped meanwhile.

#ifndef DEVICE_USB_AUDIO_CONTROL_H_
#define DEVICE_USB_AUDIO_CONTROL_H_

namespace ondrel {

class AudioControl {
 public:
  // Ask for the bridge / give it up.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // Set while an earcon plays, cleared when the player stops.
  virtual void SetEarconPlaying(bool playing) = 0;
  // The "usb-stream off" debug release.
  virtual void SetReleasedForDebugging(bool released) = 0;
  virtual ~AudioControl() = default;
};

}  // namespace ondrel

#endif  // DEVICE_USB_AUDIO_CONTROL_H_
