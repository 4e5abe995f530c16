/*
 * Builds WAV files in memory with the wav_writer helpers and checks what WavAudioHandler accepts,
 * logs and copies out, then tests PlanarAudioBuffer on its own. The parsing and scaling tests run
 * tables of cases, with SCOPED_TRACE naming the row in a failure. Because a handler points into
 * the bytes it parsed, the file string has to stay alive as long as the handler is used.
 */
#include "media/alsa/wav_audio_handler.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "media/alsa/wav_writer.h"

namespace ondrel::media {
namespace {

// A chunk whose header claims |declared| bytes, whatever follows.
std::string ChunkWithSize(const char* id, uint32_t declared,
                          const std::string& payload) {
  // The id is taken from an empty chunk and the size is written anew, low byte first, so that it
  // can disagree with the payload. An odd payload gets no pad byte.
  std::string header = WavChunk(id, "").substr(0, 4);
  for (int i = 0; i < 4; ++i) header.push_back(char(declared >> (8 * i)));
  return header + payload;
}

std::string Fmt(uint16_t format, uint16_t channels, uint32_t rate,
                uint16_t bits) {
  return WavFmtChunk(format, channels, rate, bits);
}

TEST(WavAudioHandlerTest, ParsingTable) {
  const std::string kPcm16 = Fmt(1, 2, 48000, 16);
  // The plain format's 16 bytes and two more (an empty extension).
  const std::string kFmt18 =
      WavChunk("fmt ", kPcm16.substr(8, 16) + std::string(2, '\0'));
  // Past the 8-byte chunk header, this keeps 18 of the 40 payload bytes. The format code still
  // says extensible, so the parser asks for all 40 and refuses, though 18 are enough for the plain
  // form above.
  const std::string kExtensible18 = WavChunk(
      "fmt ", WavExtensibleFmtChunk(1, 1, 48000, 32, 32).substr(8, 18));
  // Several rows sit right at a limit: 11 bytes is one short of the RIFF header, a 15-byte fmt one
  // short of the minimum, and 33 channels one over the maximum. In the row with the odd LIST
  // chunk, a parser that did not skip the pad byte would read the next id one byte early and miss
  // the format. In the row with two formats, mono 8-bit comes first and stereo 16-bit second, so 2
  // channels and 4 data bytes show that the later chunks won.
  const struct {
    const char* name;
    std::string file;
    bool accepted;
    const char* error;  // Logged at ERROR; null for no log at all.
    int channels = 0;
    size_t data_size = 0;
  } kCases[] = {
      {"pcm16 stereo", WavFile({kPcm16, WavChunk("data", "abcdefgh")}), true,
       nullptr, 2, 8},
      {"no data chunk", WavFile({kPcm16}), true, nullptr, 2, 0},
      {"not riff", "RIFX" + WavFile({kPcm16}).substr(4), false, nullptr},
      {"not wave", WavFile({kPcm16}).replace(8, 4, "AVI "), false, nullptr},
      {"shorter than its header", std::string("RIFF\0\0\0\0WAV", 11), false,
       nullptr},
      {"no fmt", WavFile({WavChunk("data", "ab")}), false,
       "Invalid: No \"fmt \" header found!"},
      {"fmt of 15 bytes", WavFile({WavChunk("fmt ", std::string(15, 1))}),
       false, "Data size 15 is too short."},
      {"plain fmt of 18 bytes", WavFile({kFmt18}), true, nullptr, 2, 0},
      {"extensible fmt of 18 bytes", WavFile({kExtensible18}), false,
       "Data size 18 is too short."},
      {"extensible float",
       WavFile({WavExtensibleFmtChunk(3, 1, 48000, 32, 32)}), true, nullptr, 1,
       0},
      {"extensible 24 valid bits of 32",
       WavFile({WavExtensibleFmtChunk(1, 1, 48000, 32, 24)}), false,
       "Format is invalid. num_channels: 1 sample_rate: 48000 "
       "bits_per_sample: 32 valid_bits_per_sample: 24 is_extensible: 1"},
      {"no channels", WavFile({Fmt(1, 0, 48000, 16)}), false,
       "Format is invalid. num_channels: 0 sample_rate: 48000 "
       "bits_per_sample: 16 valid_bits_per_sample: 16 is_extensible: 0"},
      {"33 channels", WavFile({Fmt(1, 33, 48000, 16)}), false,
       "Format is invalid. num_channels: 33 sample_rate: 48000 "
       "bits_per_sample: 16 valid_bits_per_sample: 16 is_extensible: 0"},
      {"65535 channels", WavFile({Fmt(1, 65535, 48000, 16)}), false,
       "Format is invalid. num_channels: 65535 sample_rate: 48000 "
       "bits_per_sample: 16 valid_bits_per_sample: 16 is_extensible: 0"},
      {"no rate", WavFile({Fmt(1, 1, 0, 16)}), false,
       "Format is invalid. num_channels: 1 sample_rate: 0 "
       "bits_per_sample: 16 valid_bits_per_sample: 16 is_extensible: 0"},
      {"24-bit pcm", WavFile({Fmt(1, 1, 48000, 24)}), false,
       "Format is invalid. num_channels: 1 sample_rate: 48000 "
       "bits_per_sample: 24 valid_bits_per_sample: 24 is_extensible: 0"},
      {"16-bit float", WavFile({Fmt(3, 1, 48000, 16)}), false,
       "Format is invalid. num_channels: 1 sample_rate: 48000 "
       "bits_per_sample: 16 valid_bits_per_sample: 16 is_extensible: 0"},
      {"a-law", WavFile({Fmt(6, 1, 8000, 8)}), false,
       "Format is invalid. num_channels: 1 sample_rate: 8000 "
       "bits_per_sample: 8 valid_bits_per_sample: 8 is_extensible: 0"},
      {"zero bits", WavFile({Fmt(1, 1, 8000, 0)}), false,
       "Format is invalid. num_channels: 1 sample_rate: 8000 "
       "bits_per_sample: 0 valid_bits_per_sample: 0 is_extensible: 0"},
      // A data chunk that claims more than the file holds keeps the rest.
      {"data longer than the file",
       WavFile({kPcm16, ChunkWithSize("data", 0xFFFFFFFF, "abcdef")}), true,
       nullptr, 2, 6},
      // An odd-sized chunk is padded to an even length.
      {"odd chunk before data",
       WavFile({WavChunk("LIST", "abc"), kPcm16, WavChunk("data", "abcd")}),
       true, nullptr, 2, 4},
      {"later chunks replace earlier ones",
       WavFile({Fmt(1, 1, 8000, 8), WavChunk("data", "ab"), kPcm16,
                WavChunk("data", "wxyz")}),
       true, nullptr, 2, 4},
      // Too few bytes left for a chunk header.
      {"fmt header cut short", WavFile({}) + "fmt \x10", false,
       "Invalid: No \"fmt \" header found!"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    base::test::ScopedLogCapture log;
    auto wav = WavAudioHandler::Parse(c.file.data(), c.file.size());
    EXPECT_EQ(c.accepted, wav != nullptr);
    // A file without a whole RIFF and WAVE header is refused silently, so a null error demands an
    // empty log for those rows as well as for accepted files.
    if (c.error) {
      EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, c.error));
    } else {
      EXPECT_TRUE(log.records().empty());
    }
    if (wav) {
      EXPECT_EQ(c.channels, wav->num_channels());
      EXPECT_EQ(c.data_size, wav->data_size());
    }
  }
}

// A 16-bit mono file of 1000 frames read in blocks of 512 frames.
TEST(WavAudioHandlerTest, CopiesBlockByBlock) {
  std::vector<int16_t> samples(1000);
  for (size_t i = 0; i < samples.size(); ++i) {
    // The values run from -15000 to 14970 and reach zero at sample 500, so the first block holds
    // both signs and uses both scales. The unsigned arithmetic wraps for the early samples, and
    // the cast brings back the negative value.
    samples[i] = static_cast<int16_t>(i * 30 - 15000);
  }
  const std::string file = PcmWav16(samples, 1, 16000);
  auto wav = WavAudioHandler::Parse(file.data(), file.size());
  ASSERT_TRUE(wav);
  EXPECT_EQ(1000, wav->total_frames());
  EXPECT_EQ(16000u, wav->sample_rate());
  auto bus = PlanarAudioBuffer::Make(1, 512);

  size_t copied = 0;
  ASSERT_TRUE(wav->CopyFramesTo(bus.get(), 0, &copied));
  EXPECT_EQ(1024u, copied);
  // Negative samples divide by 32768 and positive ones by 32767; frame 511 holds 330.
  EXPECT_FLOAT_EQ(-15000 / 32768.0f, bus->channel(0)[0]);
  EXPECT_FLOAT_EQ((511 * 30 - 15000) / 32767.0f, bus->channel(0)[511]);

  // The second block starts at byte 1024 and has 1000 - 512 = 488 frames, or 976 bytes. Its last
  // sample is file frame 999, at index 487; the rest of the bus must be zeroed over what the first
  // block left there.
  ASSERT_TRUE(wav->CopyFramesTo(bus.get(), 1024, &copied));
  EXPECT_EQ(976u, copied);
  EXPECT_FLOAT_EQ((999 * 30 - 15000) / 32767.0f, bus->channel(0)[487]);
  for (int i = 488; i < 512; ++i) EXPECT_EQ(0.0f, bus->channel(0)[i]);

  // Past the end: silence, and the count is left alone.
  copied = 7;
  ASSERT_TRUE(wav->CopyFramesTo(bus.get(), 2000, &copied));
  EXPECT_EQ(7u, copied);
  EXPECT_EQ(0.0f, bus->channel(0)[0]);
  EXPECT_TRUE(wav->IsPastEnd(2000));

  auto stereo = PlanarAudioBuffer::Make(2, 512);
  EXPECT_FALSE(wav->CopyFramesTo(stereo.get(), 0, &copied));
  EXPECT_FALSE(wav->CopyFramesTo(nullptr, 0, &copied));
}

TEST(WavAudioHandlerTest, TrailingPartialFrameIsNeverRead) {
  // Two whole stereo 16-bit frames and two bytes of a third.
  const std::string file =
      WavFile({Fmt(1, 2, 8000, 16), WavChunk("data", std::string(10, '\x7f'))});
  auto wav = WavAudioHandler::Parse(file.data(), file.size());
  ASSERT_TRUE(wav);
  EXPECT_EQ(2, wav->total_frames());
  auto bus = PlanarAudioBuffer::Make(2, 4);
  size_t copied = 0;
  ASSERT_TRUE(wav->CopyFramesTo(bus.get(), 0, &copied));
  EXPECT_EQ(8u, copied);
  // Offset 8 leaves 2 bytes, less than the 4 of a frame: the copy succeeds with a count of 0 while
  // IsPastEnd stays false, since 8 is below 10. A loop that tested only IsPastEnd would never
  // finish here.
  ASSERT_TRUE(wav->CopyFramesTo(bus.get(), 8, &copied));
  EXPECT_EQ(0u, copied);
  EXPECT_FALSE(wav->IsPastEnd(8));
}

TEST(WavAudioHandlerTest, SampleScaling) {
  // In the u8 row, 0x40 is 64, which lies 64 below the midpoint 128 and gives -64 / 128 = -0.5,
  // while 0xff lies 127 above it and gives 127 / 127 = 1.
  const struct {
    const char* name;
    int format;
    int bits;
    // Rows build this with an explicit length, because the samples contain zero bytes that would
    // end a C string.
    std::string bytes;  // One sample per frame, mono.
    std::vector<float> expected;
  } kCases[] = {
      {"u8",
       1,
       8,
       std::string("\xff\x80\x00\x40", 4),
       {1.0f, 0.0f, -1.0f, -0.5f}},
      {"s16",
       1,
       16,
       std::string("\xff\x7f\x00\x80\x00\x00", 6),
       {1.0f, -1.0f, 0.0f}},
      {"s32",
       1,
       32,
       std::string("\x00\x00\x00\x40\x00\x00\x00\x80", 8),
       {0.5f, -1.0f}},
      {"f32",
       3,
       32,
       std::string("\x00\x00\x00\x3f\x00\x00\x80\xbf", 8),
       {0.5f, -1.0f}},
      {"f64",
       3,
       64,
       std::string("\x00\x00\x00\x00\x00\x00\xd0\x3f", 8),
       {0.25f}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file =
        WavFile({Fmt(c.format, 1, 8000, c.bits), WavChunk("data", c.bytes)});
    auto wav = WavAudioHandler::Parse(file.data(), file.size());
    ASSERT_TRUE(wav);
    auto bus = PlanarAudioBuffer::Make(1, static_cast<int>(c.expected.size()));
    size_t copied = 0;
    ASSERT_TRUE(wav->CopyFramesTo(bus.get(), 0, &copied));
    EXPECT_EQ(c.bytes.size(), copied);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_FLOAT_EQ(c.expected[i], bus->channel(0)[i]) << i;
    }
  }
}

TEST(PlanarAudioBufferTest, ChannelsAreAlignedAndPadded) {
  auto bus = PlanarAudioBuffer::Make(3, 5);
  EXPECT_EQ(3, bus->channels());
  EXPECT_EQ(5, bus->frames());
  // 5 frames round up to 8 floats, so neighbouring channels start 32 bytes apart and each keeps
  // the 16-byte alignment.
  EXPECT_EQ(8, bus->channel(1) - bus->channel(0));
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(bus->channel(c)) % 16);
  }
  // Two equal frames of three channels: highest value, lowest value, midpoint. They land in frames
  // 3 and 4, the last two of the bus.
  const char interleaved[] = {'\xff', '\x00', '\x80', '\xff', '\x00', '\x80'};
  bus->FromInterleaved(PlanarAudioBuffer::SampleFormat::kU8, interleaved, 3, 2);
  EXPECT_EQ(1.0f, bus->channel(0)[3]);
  EXPECT_EQ(-1.0f, bus->channel(1)[4]);
  EXPECT_EQ(0.0f, bus->channel(2)[4]);
  // Clearing frame 4 must leave frame 3 as it was.
  bus->ClearFrames(4, 1);
  EXPECT_EQ(1.0f, bus->channel(0)[3]);
  EXPECT_EQ(0.0f, bus->channel(1)[4]);
  bus->ClearFirstFrames(0);
  bus->ClearAll();
  EXPECT_EQ(0.0f, bus->channel(0)[3]);
}

TEST(PlanarAudioBufferDeathTest, ProgrammingErrors) {
  // An empty pattern matches any output, so these check only that the process dies, not the
  // message.
  EXPECT_DEATH(PlanarAudioBuffer::Make(0, 5), "");
  EXPECT_DEATH(PlanarAudioBuffer::Make(33, 5), "");
  EXPECT_DEATH(PlanarAudioBuffer::Make(1, 0), "");
  auto bus = PlanarAudioBuffer::Make(1, 4);
  // This asks for frames 3 and 4, but the last frame of the bus is 3.
  EXPECT_DEATH(bus->ClearFrames(3, 2), "");
  EXPECT_DEATH(bus->ClearFrames(-1, 1), "");
}

}  // namespace
}  // namespace ondrel::media
