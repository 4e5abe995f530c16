// Writing RIFF/WAVE files: whole files from chunks, and 16-bit PCM sound.
// The earcon generator writes the dock's sounds with it; tests build the
// files they feed the reader with it.

#ifndef MEDIA_ALSA_WAV_WRITER_H_
#define MEDIA_ALSA_WAV_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ondrel::media {

// One chunk: |id| (4 characters), its size, |payload| and, for an odd size,
// the pad byte.
std::string WavChunk(std::string_view id, std::string_view payload);

// The "fmt " chunk of a plain (16-byte) format.
std::string WavFmtChunk(uint16_t audio_format, uint16_t channels,
                        uint32_t sample_rate, uint16_t bits_per_sample);
// The "fmt " chunk of the extensible (40-byte) format.
std::string WavExtensibleFmtChunk(uint16_t sub_format, uint16_t channels,
                                  uint32_t sample_rate,
                                  uint16_t bits_per_sample,
                                  uint16_t valid_bits_per_sample);

// "RIFF", the size of what follows, "WAVE", then the chunks.
std::string WavFile(const std::vector<std::string>& chunks);

// 16-bit integer PCM, |samples| interleaved over |channels|.
std::string PcmWav16(const std::vector<int16_t>& samples, uint16_t channels,
                     uint32_t sample_rate);

}  // namespace ondrel::media

#endif  // MEDIA_ALSA_WAV_WRITER_H_
