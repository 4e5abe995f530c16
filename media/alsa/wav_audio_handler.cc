/*
 * Walks the chunks of an in-memory RIFF file, keeps the last format and the last sample data it
 * meets, and hands out the samples in blocks. Parse checks the format's values once the walk is
 * over, so the later code may rely on a known sample encoding and a nonzero frame size. The
 * handler stores a pointer into the caller's bytes, not a copy. It keeps no read position: the
 * caller passes a byte offset to CopyFramesTo and advances it by the count it gets back.
 */
#include "media/alsa/wav_audio_handler.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "base/logging.h"
#include "base/numerics/byte_conversions.h"

namespace ondrel::media {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

constexpr size_t kChunkHeaderSize = 8;
constexpr size_t kFmtSize = 16;
constexpr size_t kExtensibleFmtSize = 40;

using base::ReadLittleEndianU16;
using base::ReadLittleEndianU32;

struct Format {
  uint16_t audio_format = 0;
  uint16_t num_channels = 0;
  uint32_t sample_rate = 0;
  uint16_t bits_per_sample = 0;
  uint16_t valid_bits_per_sample = 0;
  bool is_extensible = false;
};

// The "fmt " payload, or nothing (logged) when it is too short.
std::optional<Format> ParseFmt(const char* payload, size_t size) {
  if (size < kFmtSize) {
    LOG(ERROR) << "Data size " << size << " is too short.";
    return std::nullopt;
  }
  Format format;
  // The byte rate and block alignment, at offsets 8 to 13, are skipped; the frame size is computed
  // from channels and bits instead.
  format.audio_format = ReadLittleEndianU16(payload);
  format.num_channels = ReadLittleEndianU16(payload + 2);
  format.sample_rate = ReadLittleEndianU32(payload + 4);
  format.bits_per_sample = ReadLittleEndianU16(payload + 14);
  // A plain file has no valid-bits field: all its bits count.
  format.valid_bits_per_sample = format.bits_per_sample;
  if (format.audio_format == kFormatExtensible) {
    if (size < kExtensibleFmtSize) {
      LOG(ERROR) << "Data size " << size << " is too short.";
      return std::nullopt;
    }
    format.valid_bits_per_sample = ReadLittleEndianU16(payload + 18);
    // Only the first two bytes of the sub-format identifier are read; the rest is not compared.
    // From here on an extensible file goes by the same format codes as a plain one.
    format.audio_format =
        ReadLittleEndianU16(payload + 24);  // The sub-format's.
    format.is_extensible = true;
  }
  return format;
}

// Whole-byte sample sizes and at least one channel keep bytes_per_frame above zero, which the
// divisions in the constructor and CopyFramesTo depend on.
bool IsValid(const Format& f) {
  const bool channels_ok =
      f.num_channels >= 1 && f.num_channels <= PlanarAudioBuffer::kMaxChannels;
  const bool bits_ok = (f.audio_format == kFormatFloat &&
                        (f.bits_per_sample == 32 || f.bits_per_sample == 64)) ||
                       (f.audio_format == kFormatPcm &&
                        (f.bits_per_sample == 8 || f.bits_per_sample == 16 ||
                         f.bits_per_sample == 32));
  return channels_ok && f.sample_rate != 0 && bits_ok &&
         (!f.is_extensible || f.valid_bits_per_sample == f.bits_per_sample);
}

}  // namespace

// static
std::unique_ptr<WavAudioHandler> WavAudioHandler::Parse(const char* data,
                                                        size_t size) {
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 ||
      std::memcmp(data + 8, "WAVE", 4) != 0) {
    return nullptr;
  }
  std::optional<Format> format;
  const char* samples = nullptr;
  size_t samples_size = 0;
  size_t at = 12;
  // |at| never passes |size|: the length is capped to what remains, and the pad byte is skipped
  // only if present. Otherwise the unsigned subtraction would wrap and the loop would read outside
  // the data.
  while (size - at >= kChunkHeaderSize) {
    std::string_view id(data + at, 4);
    const uint32_t declared = ReadLittleEndianU32(data + at + 4);
    at += kChunkHeaderSize;
    // A chunk longer than the file takes what is there.
    const size_t length = std::min<size_t>(declared, size - at);
    const char* payload = data + at;
    if (id == "fmt ") {
      format = ParseFmt(payload, length);
      // A fmt chunk that is too short ends parsing at once, even if a good one follows, while one
      // with unsupported values can still be replaced by a later chunk.
      if (!format) return nullptr;
    } else if (id == "data") {
      samples = payload;
      samples_size = length;
    }
    at += length;
    // Chunks start on even offsets: an odd-sized one is followed by a pad
    // byte.
    if (length % 2 == 1 && at < size) ++at;
  }
  if (!format) {
    LOG(ERROR) << "Invalid: No \"fmt \" header found!";
    return nullptr;
  }
  if (!IsValid(*format)) {
    LOG(ERROR) << "Format is invalid. "
               << "num_channels: " << format->num_channels << " "
               << "sample_rate: " << format->sample_rate << " "
               << "bits_per_sample: " << format->bits_per_sample << " "
               << "valid_bits_per_sample: " << format->valid_bits_per_sample
               << " "
               << "is_extensible: " << (format->is_extensible ? 1 : 0);
    return nullptr;
  }
  // Without a data chunk the pointer is null and the size 0, so CopyFramesTo returns before it
  // touches the pointer.
  return std::unique_ptr<WavAudioHandler>(new WavAudioHandler(
      samples, samples_size, format->num_channels, format->sample_rate,
      format->bits_per_sample, format->audio_format));
}

WavAudioHandler::WavAudioHandler(const char* data, size_t data_size,
                                 uint16_t num_channels, uint32_t sample_rate,
                                 uint16_t bits_per_sample,
                                 uint16_t audio_format)
    : data_(data),
      data_size_(data_size),
      num_channels_(num_channels),
      sample_rate_(sample_rate),
      bits_per_sample_(bits_per_sample),
      audio_format_(audio_format) {
  // At most 4 GiB of data: the count fits in 64 bits and is capped to int.
  const uint64_t frames =
      uint64_t{data_size_} * 8 / num_channels_ / bits_per_sample_;
  total_frames_ = static_cast<int>(
      std::min<uint64_t>(frames, std::numeric_limits<int>::max()));
}

WavAudioHandler::~WavAudioHandler() = default;

bool WavAudioHandler::CopyFramesTo(PlanarAudioBuffer* bus, size_t source_offset,
                                   size_t* bytes_copied) const {
  if (!bus || bus->channels() != num_channels_) return false;
  if (source_offset >= data_size_) {
    bus->ClearAll();
    return true;
  }
  const size_t frame_bytes = bytes_per_frame();
  // With 2000 bytes of 16-bit mono, a 512-frame bus and offset 1024, 976 bytes remain and 488
  // frames are copied. The minimum is taken before the cast, so the result fits in an int. A
  // remainder shorter than a frame gives 0 frames and still succeeds, so a read loop must also
  // stop on a zero count.
  const int frames = static_cast<int>(
      std::min<size_t>(static_cast<size_t>(bus->frames()),
                       (data_size_ - source_offset) / frame_bytes));
  // The offset is used as given; one that is not a multiple of the frame size would misalign
  // samples and channels.
  const char* source = data_ + source_offset;
  using SampleFormat = PlanarAudioBuffer::SampleFormat;
  std::optional<SampleFormat> sample_format;
  if (audio_format_ == kFormatFloat) {
    if (bits_per_sample_ == 64) sample_format = SampleFormat::kF64;
    if (bits_per_sample_ == 32) sample_format = SampleFormat::kF32;
  } else if (audio_format_ == kFormatPcm) {
    if (bits_per_sample_ == 32) sample_format = SampleFormat::kS32;
    if (bits_per_sample_ == 16) sample_format = SampleFormat::kS16;
    if (bits_per_sample_ == 8) sample_format = SampleFormat::kU8;
  }
  if (sample_format) {
    bus->FromInterleaved(*sample_format, source, 0, frames);
  } else {
    bus->ClearFrames(0, frames);
  }
  *bytes_copied = static_cast<size_t>(frames) * frame_bytes;
  bus->ClearFrames(frames, bus->frames() - frames);
  return true;
}

}  // namespace ondrel::media
