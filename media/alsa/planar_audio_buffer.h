// PlanarAudioBuffer: float audio, one array per channel, values nominally
// in [-1, 1]. Each channel starts 16-byte aligned: its stretch is the frame
// count rounded up to a multiple of 4 floats.

#ifndef MEDIA_ALSA_PLANAR_AUDIO_BUFFER_H_
#define MEDIA_ALSA_PLANAR_AUDIO_BUFFER_H_

#include <cstdlib>
#include <memory>
#include <vector>

namespace ondrel::media {

class PlanarAudioBuffer {
 public:
  // Integer and float sample encodings of interleaved little-endian audio.
  enum class SampleFormat { kU8, kS16, kS32, kF32, kF64 };

  static constexpr int kMaxChannels = 32;

  // |channels| 1 to 32 and |frames| above 0; anything else is a
  // programming error.
  static std::unique_ptr<PlanarAudioBuffer> Make(int channels, int frames);

  PlanarAudioBuffer(const PlanarAudioBuffer&) = delete;
  PlanarAudioBuffer& operator=(const PlanarAudioBuffer&) = delete;
  virtual ~PlanarAudioBuffer();

  int channels() const { return static_cast<int>(channel_data_.size()); }
  int frames() const { return frames_; }
  float* channel(int i) { return channel_data_[static_cast<size_t>(i)]; }
  const float* channel(int i) const {
    return channel_data_[static_cast<size_t>(i)];
  }

  // Frames [start, start + count) of every channel become 0.
  void ClearFrames(int start, int count);
  void ClearFirstFrames(int count) { ClearFrames(0, count); }
  void ClearAll() { ClearFrames(0, frames_); }

  // Reads |count| interleaved frames of |format| (this buffer's channel
  // count, little-endian, any alignment) into frames [start, start + count).
  // Unsigned 8-bit and signed 16-bit samples scale by 127 or 32767 above
  // zero and 128 or 32768 below; 32-bit integers by 2^-31.
  void FromInterleaved(SampleFormat format, const char* source, int start,
                       int count);

 private:
  struct AlignedFree {
    void operator()(float* p) const { std::free(p); }
  };

  PlanarAudioBuffer(int channels, int frames);
  void CheckRange(int start, int count) const;

  std::unique_ptr<float[], AlignedFree> data_;
  std::vector<float*> channel_data_;
  int frames_;
};

}  // namespace ondrel::media

#endif  // MEDIA_ALSA_PLANAR_AUDIO_BUFFER_H_
