/*
 * Keeps float audio as one run of samples per channel, all within a single zeroed allocation, and
 * fills it from interleaved bytes. Make checks the sizes before the constructor sets up the
 * channel pointers. ClearFrames and FromInterleaved write through those pointers once CheckRange
 * has accepted the frames.
 */
#include "media/alsa/planar_audio_buffer.h"

#include <cstdint>
#include <cstring>

#include "base/check.h"

namespace ondrel::media {
namespace {

constexpr size_t kAlignment = 16;

template <typename T>
T ReadLittleEndian(const char* p) {
  // Copying the bytes avoids a misaligned read, since packed input need not be aligned for T.
  T value;
  std::memcpy(&value, p, sizeof(T));  // The host is little-endian.
  return value;
}

// Each side has its own divisor, so both ends reach full scale: 0 gives -1, 128 gives 0 and 255
// gives 1.
float ScaleU8(const char* p) {
  int v = static_cast<int>(static_cast<uint8_t>(*p)) - 128;
  return v >= 0 ? v / 127.0f : v / 128.0f;
}

float ScaleS16(const char* p) {
  int16_t v = ReadLittleEndian<int16_t>(p);
  return v >= 0 ? v * (1.0f / 32767.0f) : v * (1.0f / 32768.0f);
}

// The largest inputs round up to 2^31 as floats and give exactly 1.
float ScaleS32(const char* p) {
  return static_cast<float>(ReadLittleEndian<int32_t>(p)) * 0x1p-31f;
}

float ScaleF32(const char* p) { return ReadLittleEndian<float>(p); }

float ScaleF64(const char* p) {
  return static_cast<float>(ReadLittleEndian<double>(p));
}

}  // namespace

// static
std::unique_ptr<PlanarAudioBuffer> PlanarAudioBuffer::Make(int channels,
                                                           int frames) {
  CHECK(channels >= 1 && channels <= kMaxChannels) << channels;
  CHECK_GT(frames, 0);
  return std::unique_ptr<PlanarAudioBuffer>(
      new PlanarAudioBuffer(channels, frames));
}

PlanarAudioBuffer::PlanarAudioBuffer(int channels, int frames)
    : frames_(frames) {
  // Rounds up to whole groups of four floats: 5 frames take 8, or 32 bytes. This keeps each
  // channel 16-byte aligned and the total a multiple of the alignment.
  const size_t padded = (static_cast<size_t>(frames) + 3) & ~size_t{3};
  const size_t bytes = static_cast<size_t>(channels) * padded * sizeof(float);
  data_.reset(static_cast<float*>(std::aligned_alloc(kAlignment, bytes)));
  CHECK(data_);
  std::memset(data_.get(), 0, bytes);
  for (int i = 0; i < channels; ++i) {
    channel_data_.push_back(data_.get() + static_cast<size_t>(i) * padded);
  }
}

PlanarAudioBuffer::~PlanarAudioBuffer() = default;

void PlanarAudioBuffer::CheckRange(int start, int count) const {
  // Subtracting avoids the overflow that start + count could hit.
  CHECK(start >= 0 && count >= 0 && start <= frames_ - count)
      << start << "+" << count << " of " << frames_;
}

void PlanarAudioBuffer::ClearFrames(int start, int count) {
  CheckRange(start, count);
  if (count == 0) return;
  for (float* channel : channel_data_) {
    std::memset(channel + start, 0, static_cast<size_t>(count) * sizeof(float));
  }
}

void PlanarAudioBuffer::FromInterleaved(SampleFormat format, const char* source,
                                        int start, int count) {
  CheckRange(start, count);
  size_t width = 0;
  float (*scale)(const char*) = nullptr;
  switch (format) {
    case SampleFormat::kU8:
      width = 1, scale = &ScaleU8;
      break;
    case SampleFormat::kS16:
      width = 2, scale = &ScaleS16;
      break;
    case SampleFormat::kS32:
      width = 4, scale = &ScaleS32;
      break;
    case SampleFormat::kF32:
      width = 4, scale = &ScaleF32;
      break;
    case SampleFormat::kF64:
      width = 8, scale = &ScaleF64;
      break;
  }
  const size_t channels = channel_data_.size();
  for (int frame = 0; frame < count; ++frame) {
    // For 16-bit stereo, frame 3 starts at byte 12 and its second channel at byte 14.
    const char* in = source + static_cast<size_t>(frame) * channels * width;
    for (size_t c = 0; c < channels; ++c) {
      channel_data_[c][start + frame] = scale(in + c * width);
    }
  }
}

}  // namespace ondrel::media
