// AudioServiceControl: what the dock's other components (debug commands,
// power observer, connection monitor) may ask of the audio service: the
// host volume, earcons, the clock adjuster, USB audio streaming and the
// audio buffer's delays. Called on the dock's main sequence.

#ifndef IOT_SERVICES_USB_DOCK_AUDIO_AUDIO_SERVICE_CONTROL_H_
#define IOT_SERVICES_USB_DOCK_AUDIO_AUDIO_SERVICE_CONTROL_H_

#include <cstdint>
#include <optional>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/time/time.h"
#include "device/clock_source/clock_adjuster_status.h"
#include "iot_services/usb_dock/audio/earcon_resources.h"

namespace ondrel {

class AudioServiceControl {
 public:
  // Answers the host volume (0 dB, with a warning, while the amplifier is
  // powered off).
  virtual void GetVolumeDb(base::OnceCallback<void(float db)> callback) = 0;
  virtual void SetVolumeDb(float db) = 0;
  // Plays |sound| (an Earcon). The playback id of the started sound;
  // nothing when it could not start (amplifier off, sound resource missing,
  // an id without a sound).
  virtual std::optional<int> Play(int sound) = 0;
  // Stops that playback if it is the one playing; an id that has already
  // finished is tolerated.
  virtual void Stop(int session) = 0;
  virtual void SetClockAdjusterStatus(ClockAdjusterStatus status) = 0;
  // Saves the USB reference timestamps for |duration| (1 s to 90 min) into
  // |path|.
  virtual void SaveTimestampsForDebugging(const base::FilePath& path,
                                          base::TimeDelta duration) = 0;
  // True stops streaming USB audio to the amplifier, false resumes it.
  virtual void ReleaseUsbAudioForDebugging(bool release) = 0;
  // The audio buffer, while it exists: bytes buffered, and delays in
  // microseconds.
  virtual std::optional<int> GetBufferSize() = 0;
  virtual std::optional<int> GetRealtimeDelay() = 0;
  virtual std::optional<int64_t> GetAverageDelay() = 0;
  virtual std::optional<int64_t> GetInitialDelay() = 0;
  // Whether the delay was set.
  virtual bool SetInitialDelay(base::TimeDelta delay) = 0;
  virtual ~AudioServiceControl() = default;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_AUDIO_AUDIO_SERVICE_CONTROL_H_
