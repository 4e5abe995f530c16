// MixerOutputStream: plays interleaved float audio on the dock's speaker.
// Start opens the device at a sample rate and channel count; Write blocks
// until its frames are queued; Stop plays out what is queued and closes.

#ifndef MEDIA_ALSA_MIXER_OUTPUT_STREAM_H_
#define MEDIA_ALSA_MIXER_OUTPUT_STREAM_H_

#include <cstdint>
#include <limits>
#include <memory>

namespace ondrel::media {

class MixerOutputStream {
 public:
  // How long until the next frame written is heard, and when that was
  // measured (on the raw monotonic clock).
  struct RenderingDelay {
    static constexpr int64_t kNoTimestamp = std::numeric_limits<int64_t>::min();
    int64_t delay_microseconds = 0;
    int64_t timestamp_microseconds = kNoTimestamp;
  };

  // The highest sample rate ALSA knows of: no output plays faster.
  static constexpr int kMaxSampleRate = 768000;
  // Whether an output can play sound of |rate| Hz, at that rate or at a
  // standard rate near it.
  static constexpr bool IsPlayableSampleRate(int64_t rate) {
    return rate > 0 && rate <= kMaxSampleRate;
  }

  // The ALSA stream (MixerOutputStreamAlsa).
  static std::unique_ptr<MixerOutputStream> Create();

  virtual ~MixerOutputStream() = default;

  // False (logged) also for a rate that is not playable.
  virtual bool Start(int requested_sample_rate, int num_channels) = 0;
  virtual int GetNumChannels() = 0;
  // The rate actually in use.
  virtual int GetSampleRate() = 0;
  virtual RenderingDelay GetRenderingDelay() = 0;
  // Frames per Write that suit the device (its period).
  virtual int OptimalWriteFramesCount() = 0;
  // |data_size| counts samples of all channels. |out_playback_interrupted|
  // is set when the device ran dry after an earlier write.
  virtual bool Write(const float* data, int data_size,
                     bool* out_playback_interrupted) = 0;
  virtual void Stop() = 0;
};

}  // namespace ondrel::media

#endif  // MEDIA_ALSA_MIXER_OUTPUT_STREAM_H_
