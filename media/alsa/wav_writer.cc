/*
 * Assembles WAV files as byte strings: a chunk is an id, a little-endian size and a payload, and
 * WavFile puts the RIFF header before a list of finished chunks. Both fmt builders take their
 * first 16 bytes from FmtPayload. Formats are written without being checked, so files that a
 * parser must refuse can be built too.
 */
#include "media/alsa/wav_writer.h"

#include "base/numerics/byte_conversions.h"

namespace ondrel::media {
namespace {

using base::AppendLittleEndianU16;
using base::AppendLittleEndianU32;

std::string FmtPayload(uint16_t audio_format, uint16_t channels,
                       uint32_t sample_rate, uint16_t bits_per_sample) {
  // Bytes of one frame: 2 channels of 16 bits give 4, and at 48000 frames per second the byte rate
  // written below becomes 192000.
  const uint16_t block_align =
      static_cast<uint16_t>(channels * (bits_per_sample / 8));
  std::string payload;
  AppendLittleEndianU16(&payload, audio_format);
  AppendLittleEndianU16(&payload, channels);
  AppendLittleEndianU32(&payload, sample_rate);
  AppendLittleEndianU32(&payload, sample_rate * block_align);
  AppendLittleEndianU16(&payload, block_align);
  AppendLittleEndianU16(&payload, bits_per_sample);
  return payload;
}

}  // namespace

std::string WavChunk(std::string_view id, std::string_view payload) {
  std::string chunk(id);
  // The size counts the payload alone; the pad byte added below for an odd length is not in it.
  AppendLittleEndianU32(&chunk, static_cast<uint32_t>(payload.size()));
  chunk.append(payload);
  if (payload.size() % 2 == 1) chunk.push_back('\0');
  return chunk;
}

std::string WavFmtChunk(uint16_t audio_format, uint16_t channels,
                        uint32_t sample_rate, uint16_t bits_per_sample) {
  return WavChunk(
      "fmt ", FmtPayload(audio_format, channels, sample_rate, bits_per_sample));
}

std::string WavExtensibleFmtChunk(uint16_t sub_format, uint16_t channels,
                                  uint32_t sample_rate,
                                  uint16_t bits_per_sample,
                                  uint16_t valid_bits_per_sample) {
  std::string payload =
      FmtPayload(0xFFFE, channels, sample_rate, bits_per_sample);
  AppendLittleEndianU16(&payload, 22);  // The extension's size.
  AppendLittleEndianU16(&payload, valid_bits_per_sample);
  AppendLittleEndianU32(&payload, 0);  // Channel mask: unspecified.
  // The sub-format identifier: the format code, then the fixed tail of the
  // standard format identifiers.
  AppendLittleEndianU16(&payload, sub_format);
  // The length is explicit because the string holds zero bytes. These 14 bring the payload to the
  // 40 bytes that ParseFmt asks for: 16 + 2 + 2 + 4 + 2 + 14.
  payload.append("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71",
                 14);
  return WavChunk("fmt ", payload);
}

std::string WavFile(const std::vector<std::string>& chunks) {
  std::string body = "WAVE";
  for (const std::string& chunk : chunks) body += chunk;
  std::string file = "RIFF";
  // Counts the WAVE tag and the chunks, but not the 8 bytes of RIFF tag and size before them.
  AppendLittleEndianU32(&file, static_cast<uint32_t>(body.size()));
  return file + body;
}

std::string PcmWav16(const std::vector<int16_t>& samples, uint16_t channels,
                     uint32_t sample_rate) {
  std::string data;
  data.reserve(samples.size() * 2);
  for (int16_t sample : samples)
    AppendLittleEndianU16(&data, static_cast<uint16_t>(sample));
  return WavFile(
      {WavFmtChunk(1, channels, sample_rate, 16), WavChunk("data", data)});
}

}  // namespace ondrel::media
