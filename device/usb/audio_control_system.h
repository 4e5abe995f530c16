// AudioControlSystem: drives the system audio bridge through its control
// file (writing "1" runs it, "0" stops it). The bridge runs while it is
// wanted and neither an earcon nor a debug release holds it stopped. The
// file is written only when one of the operations changes that outcome
// (Stop always writes), never at construction: a bridge found running is
// taken as started.

#ifndef DEVICE_USB_AUDIO_CONTROL_SYSTEM_H_
#define DEVICE_USB_AUDIO_CONTROL_SYSTEM_H_

#include "base/files/file_path.h"
#include "device/usb/audio_control.h"

namespace ondrel {

class AudioControlSystem : public AudioControl {
 public:
  explicit AudioControlSystem(const base::FilePath& control_path);
  AudioControlSystem(const AudioControlSystem&) = delete;
  AudioControlSystem& operator=(const AudioControlSystem&) = delete;
  // Stops the bridge if it was started.
  ~AudioControlSystem() override;

  void Start() override;
  void Stop() override;
  void SetEarconPlaying(bool playing) override;
  void SetReleasedForDebugging(bool released) override;

 private:
  void Write(bool run);

  const base::FilePath control_path_;
  bool earcon_playing_ = false;
  bool started_ = false;
  bool released_for_debugging_ = false;
};

}  // namespace ondrel

#endif  // DEVICE_USB_AUDIO_CONTROL_SYSTEM_H_
