// What the audio uevent monitor reports, one interface per device: the
// amplifier's power and brownout protection, the USB audio gadget, and the
// audio buffer's underruns. The audio service implements all four.

#ifndef DEVICE_USB_AUDIO_EVENT_OBSERVERS_H_
#define DEVICE_USB_AUDIO_EVENT_OBSERVERS_H_

namespace ondrel {

class AmpPowerObserver {
 public:
  virtual void OnAmpPoweredOn() = 0;
  virtual void OnAmpPoweredOff() = 0;
  virtual ~AmpPowerObserver() = default;
};

class AmpBrownoutObserver {
 public:
  // The amplifier's brownout-protection feature was enabled or disabled.
  virtual void OnAmpBrownout(bool enabled) = 0;
  virtual ~AmpBrownoutObserver() = default;
};

class UsbAudioObserver {
 public:
  virtual void OnSoundCardConfigured() = 0;
  virtual void OnSoundCardRemoved() = 0;
  // The host's audio endpoint.
  virtual void OnHostConnection(bool connected) = 0;
  virtual void OnHostPlayback(bool playing) = 0;
  // The start-of-frame interrupt.
  virtual void OnSofIrqStatus(bool enabled) = 0;
  virtual ~UsbAudioObserver() = default;
};

class AudioBufferEventObserver {
 public:
  virtual void OnUnderrun() = 0;
  virtual ~AudioBufferEventObserver() = default;
};

}  // namespace ondrel

#endif  // DEVICE_USB_AUDIO_EVENT_OBSERVERS_H_
