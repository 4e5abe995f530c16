// WavAudioHandler: a RIFF/WAVE file held in memory (not owned): its format
// checked, its samples copied block by block into a PlanarAudioBuffer.
// Accepted: 1 to 32 channels of integer PCM (8, 16 or 32 bits) or IEEE
// float (32 or 64 bits), plain or in the extensible form with every bit
// valid. A "data" chunk that claims more bytes than the file holds is cut
// to what is there; a trailing partial frame is never read.

#ifndef MEDIA_ALSA_WAV_AUDIO_HANDLER_H_
#define MEDIA_ALSA_WAV_AUDIO_HANDLER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/alsa/planar_audio_buffer.h"

namespace ondrel::media {

class WavAudioHandler {
 public:
  // Null when |data| is not an acceptable WAV file (logged, except for a
  // missing RIFF or WAVE tag). |data| must outlive the handler.
  static std::unique_ptr<WavAudioHandler> Parse(const char* data, size_t size);

  WavAudioHandler(const WavAudioHandler&) = delete;
  WavAudioHandler& operator=(const WavAudioHandler&) = delete;
  virtual ~WavAudioHandler();

  // Copies the whole frames from byte |source_offset| of the sample data
  // into |bus| from its frame 0, zeroes the rest of |bus|, and sets
  // |*bytes_copied| (left alone when the offset is past the end). False
  // when |bus| is null or has another channel count.
  bool CopyFramesTo(PlanarAudioBuffer* bus, size_t source_offset,
                    size_t* bytes_copied) const;

  bool IsPastEnd(size_t offset) const { return offset >= data_size_; }

  uint16_t num_channels() const { return num_channels_; }
  uint32_t sample_rate() const { return sample_rate_; }
  uint16_t bits_per_sample() const { return bits_per_sample_; }
  int total_frames() const { return total_frames_; }
  size_t data_size() const { return data_size_; }
  // Bytes of one frame of all channels.
  size_t bytes_per_frame() const {
    return size_t{bits_per_sample_} * num_channels_ / 8;
  }

 private:
  WavAudioHandler(const char* data, size_t data_size, uint16_t num_channels,
                  uint32_t sample_rate, uint16_t bits_per_sample,
                  uint16_t audio_format);

  const char* data_;
  size_t data_size_;
  uint16_t num_channels_;
  uint32_t sample_rate_;
  uint16_t bits_per_sample_;
  uint16_t audio_format_;
  int total_frames_;
};

}  // namespace ondrel::media

#endif  // MEDIA_ALSA_WAV_AUDIO_HANDLER_H_
