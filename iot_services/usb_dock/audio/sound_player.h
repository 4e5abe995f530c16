// SoundPlayer: plays one WAV sound (bytes it does not own) through an
// output stream, on the sequence it lives on (the AudioIO thread). It
// starts at once: the stream is opened with the sound's rate and one
// channel, tried 11 times 10 ms apart, and fed the sound's first channel
// one device period at a time. It stops at the end of the sound, when only
// a partial frame is left, when the sound is not a WAV file it can play,
// or when the stream cannot be opened; each stop is reported once through
// |on_stopped|, also when the player is destroyed first.

#ifndef IOT_SERVICES_USB_DOCK_AUDIO_SOUND_PLAYER_H_
#define IOT_SERVICES_USB_DOCK_AUDIO_SOUND_PLAYER_H_

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/timer/timer.h"
#include "media/alsa/mixer_output_stream.h"
#include "media/alsa/planar_audio_buffer.h"
#include "media/alsa/wav_audio_handler.h"

namespace ondrel {

class SoundPlayer {
 public:
  static constexpr int kOpenRetries = 10;
  static constexpr base::TimeDelta kOpenRetryDelay = base::Milliseconds(10);

  SoundPlayer(std::string_view data,
              std::unique_ptr<media::MixerOutputStream> output,
              base::OnceClosure on_stopped);
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;
  ~SoundPlayer();

 private:
  void StartOutputStream();
  void WriteNextChunk();
  void Stop();

  const std::string_view data_;
  std::unique_ptr<media::WavAudioHandler> wav_;
  std::unique_ptr<media::MixerOutputStream> output_;
  base::OnceClosure on_stopped_;
  bool stopped_ = false;
  std::unique_ptr<media::PlanarAudioBuffer> buffer_;
  int open_retries_left_ = kOpenRetries;
  size_t position_ = 0;  // Bytes of sample data written.
  base::RepeatingTimer timer_;
  base::WeakPtrFactory<SoundPlayer> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_AUDIO_SOUND_PLAYER_H_
