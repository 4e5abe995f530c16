/*
 * These tests drive the ALSA output stream in two ways: through the real library, on devices
 * configured by name and arguments, and through a mocked wrapper that can fail any single step. In
 * both, a test sets its switches first, then creates the stream, calls Start, and checks what
 * Write, the delay getter and Stop do. Many outcomes are visible only as log messages, so a log
 * capture opened before the call under test counts or searches them. A separate table checks the
 * sample conversion functions directly.
 */
#include "media/alsa/mixer_output_stream_alsa.h"

#include <time.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "media/alsa/mock_alsa_wrapper.h"
#include "media/alsa/sample_conversion.h"

namespace ondrel::media {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgPointee;

// Fast teststand devices that wait for data instead of underrunning (see
// testing/alsa/teststand.conf), so that nothing depends on the machine's
// load unless a case asks for an underrun.
std::string Teststand(const std::string& args) {
  // The comma is added only when there are extra arguments, so an empty string gives
  // "teststand:SPEED=20,UNDERRUNS=false" with no trailing separator.
  return "teststand:SPEED=20,UNDERRUNS=false" +
         (args.empty() ? "" : "," + args);
}

// Fixture for the cases that go through the real library. The device is chosen by switch, as in
// production, because MixerOutputStream::Create takes no device argument.
class MixerOutputStreamAlsaTest : public ::testing::Test {
 protected:
  // Puts the device switch on the process command line and then creates the stream. That order
  // matters, since the stream reads its switches when it is constructed and when it starts.
  std::unique_ptr<MixerOutputStream> StreamOn(const std::string& device) {
    command_line_.GetProcessCommandLine()->AppendSwitchASCII(
        "alsa-output-device", device);
    return MixerOutputStream::Create();
  }

  // Restores the process command line when the test ends, so a device chosen here does not leak
  // into the next test.
  base::test::ScopedCommandLine command_line_;
};

// The device plays only 16-bit samples at exactly 48000 Hz, so both the format search and the rate
// search have to move off their first choice.
TEST_F(MixerOutputStreamAlsaTest, FallsBackToTheFormatAndRateOnOffer) {
  auto stream =
      StreamOn(Teststand("FORMATS=S16_LE,RATE_MIN=48000,RATE_MAX=48000"));
  // Opened after the stream is created, so the counts below cover Start and what follows.
  base::test::ScopedLogCapture log;
  ASSERT_TRUE(stream->Start(44000, 1));
  EXPECT_EQ(48000, stream->GetSampleRate());
  EXPECT_EQ(1, stream->GetNumChannels());
  // Two refusals are logged, for float and 32-bit; the third candidate, S16_LE, is accepted and
  // adds no message.
  EXPECT_EQ(2u, log.CountContaining("PcmHwParamsTestFormat: "));
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_WARNING,
      "Requested sample rate (44000 Hz) does not match the actual sample "
      "rate (48000 Hz). This may lead to lower audio quality."));
  // The old rate in the message is 0 because this stream has never been started.
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Sample rate changed from 0 to 48000"));
  // The optimal write is one period: half of the default 1024-frame buffer.
  EXPECT_EQ(512, stream->OptimalWriteFramesCount());

  std::vector<float> samples(2048, 0.25f);
  // Starts as true so that the check below proves Write clears the flag rather than leaving it
  // untouched.
  bool interrupted = true;
  EXPECT_TRUE(stream->Write(samples.data(), samples.size(), &interrupted));
  EXPECT_FALSE(interrupted);
  stream->Stop();
}

// Three kinds of mismatch. A device with none of the three formats, or one that refuses the single
// channel asked for, makes Start fail. A device limited to 8000 Hz only logs an error and still
// starts, so an unsupported rate is not fatal.
TEST_F(MixerOutputStreamAlsaTest, DevicesItCannotUse) {
  const struct {
    const char* args;
    bool starts;
    const char* error;
  } kCases[] = {
      {"FORMATS=U8", false,
       "Could not find a valid PCM format. Running /bin/alsa_api_test may "
       "be instructive."},
      {"RATE_MIN=8000,RATE_MAX=8000", true,
       "Even the fallback sample rate isn't supported! Have you tried "
       "/bin/alsa_api_test on-device?"},
      {"CHANNELS_MIN=2", false,
       "PcmHwParamsSetChannels error: Invalid argument"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args);
    // Scoped to one iteration, so each case sees its own device switch and not the one from the
    // case before.
    base::test::ScopedCommandLine command_line;
    command_line.GetProcessCommandLine()->AppendSwitchASCII(
        "alsa-output-device", Teststand(c.args));
    auto stream = MixerOutputStream::Create();
    base::test::ScopedLogCapture log;
    EXPECT_EQ(c.starts, stream->Start(44100, 1));
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, c.error));
    if (!c.starts) {
      // An unconfigured stream refuses to play.
      bool interrupted = false;
      float sample = 0;
      // After a failed Start, Write returns false with a warning and the optimal frame count is 0,
      // so a caller that ignores Start's result gets a refusal instead of sound.
      EXPECT_FALSE(stream->Write(&sample, 1, &interrupted));
      EXPECT_EQ(0, stream->OptimalWriteFramesCount());
      EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                               "Write() called after failed initialization"));
    }
  }
}

TEST_F(MixerOutputStreamAlsaTest, MissingDevice) {
  auto stream = StreamOn("no_such_device");
  base::test::ScopedLogCapture log;
  EXPECT_FALSE(stream->Start(48000, 1));
  EXPECT_EQ(1u, log.CountContaining("PcmOpen error: "));
}

// An underrun while the first write after Start is still being queued is
// repaired quietly; one after an earlier write counts as an interruption.
TEST_F(MixerOutputStreamAlsaTest, RecoversFromUnderruns) {
  // Writes are 1024 mono frames. With the underrun at 0 it falls within the first write and stays
  // quiet. With 2048, the first two writes cover frames 0 to 2047, so the third is the one that
  // reports the interruption.
  const struct {
    int underrun_at;
    std::vector<bool> interrupted;  // Per write of 1024 frames.
  } kCases[] = {
      {0, {false, false, false}},
      {2048, {false, false, true}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.underrun_at);
    base::test::ScopedCommandLine command_line;
    command_line.GetProcessCommandLine()->AppendSwitchASCII(
        "alsa-output-device",
        Teststand("UNDERRUN_AT=" + std::to_string(c.underrun_at)));
    auto stream = MixerOutputStream::Create();
    ASSERT_TRUE(stream->Start(48000, 1));
    std::vector<float> samples(1024, 0.1f);
    for (bool expected : c.interrupted) {
      // Preset to the opposite of the expected value, so the check fails if Write does not set the
      // flag in either direction.
      bool interrupted = !expected;
      EXPECT_TRUE(stream->Write(samples.data(), samples.size(), &interrupted));
      EXPECT_EQ(expected, interrupted);
    }
  }
}

// Reads CLOCK_MONOTONIC_RAW, the clock against which the stream's delay timestamps are compared.
// Seconds are widened to 64 bits before the multiplication, which would overflow 32 bits after
// about 36 minutes of uptime; nanoseconds are truncated to whole microseconds.
int64_t RawMonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

TEST_F(MixerOutputStreamAlsaTest, RenderingDelayOfARunningStream) {
  // 480 frames of latency beyond the buffer: 10 ms at 48 kHz.
  auto stream = StreamOn(Teststand("EXTRA_DELAY=480"));
  ASSERT_TRUE(stream->Start(48000, 2));
  // 1024 floats are 512 stereo frames, since data_size counts samples and not frames. The default
  // start threshold is the full 1024-frame buffer.
  std::vector<float> samples(2 * 512);
  bool interrupted = false;

  // Half the start threshold: not running yet, so no delay to report.
  ASSERT_TRUE(stream->Write(samples.data(), samples.size(), &interrupted));
  // A delay of 0 comes together with kNoTimestamp, which is how a caller tells "not known yet"
  // from a real delay of zero.
  EXPECT_EQ(0, stream->GetRenderingDelay().delay_microseconds);
  EXPECT_EQ(MixerOutputStream::RenderingDelay::kNoTimestamp,
            stream->GetRenderingDelay().timestamp_microseconds);

  // Four more writes bring the total to 2560 frames, past the 1024-frame threshold, so the device
  // is running when the delay is read.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(stream->Write(samples.data(), samples.size(), &interrupted));
  }
  const auto delay = stream->GetRenderingDelay();
  // The lower bound is the 480 extra frames alone, 10000 us. The upper bound adds a full buffer:
  // 1024 * 1000000 / 48000 = 21333, giving 31333 us. The product, 1024000000, still fits in an
  // int.
  EXPECT_GE(delay.delay_microseconds, 10000);
  EXPECT_LE(delay.delay_microseconds, 10000 + 1024 * 1000000 / 48000);
  const int64_t now = RawMonotonicMicroseconds();
  // The stamp may not lie in the future, and five seconds of slack keeps a slow machine from
  // failing the test.
  EXPECT_LE(delay.timestamp_microseconds, now);
  EXPECT_GT(delay.timestamp_microseconds, now - 5000000);

  // Nothing written still updates the delay.
  EXPECT_TRUE(stream->Write(samples.data(), 0, &interrupted));
  EXPECT_GE(stream->GetRenderingDelay().timestamp_microseconds,
            delay.timestamp_microseconds);
}

// Uses ALSA's file plugin to capture what the stream sends, so the bytes can be compared with the
// input.
TEST_F(MixerOutputStreamAlsaTest, FloatOutputReachesTheDeviceUnchanged) {
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  const base::FilePath out = dir.GetPath().Append("out.raw");
  auto stream = StreamOn("file:FILE=\"" + out.value() + "\",FORMAT=raw");
  ASSERT_TRUE(stream->Start(48000, 2));
  std::vector<float> samples;
  // Values run from -100/97 to 99/97, slightly beyond full scale on both sides, so clipping or
  // conversion of float samples would show up in the comparison.
  for (int i = 0; i < 2 * 700; ++i) samples.push_back((i % 200 - 100) / 97.0f);
  bool interrupted = false;
  // The 1400 samples go out in two unequal writes, 300 and then 400 stereo frames, to show that
  // nothing is lost or repeated where they meet.
  ASSERT_TRUE(stream->Write(samples.data(), 600, &interrupted));
  ASSERT_TRUE(
      stream->Write(samples.data() + 600, samples.size() - 600, &interrupted));
  // The stream is stopped before the file is read, so that everything queued has reached it.
  stream->Stop();
  std::string written;
  ASSERT_TRUE(base::ReadFileToString(out, &written));
  // The size is checked first: memcmp below reads written.size() bytes from samples, which is only
  // valid when both have the same length, here 5600 bytes.
  ASSERT_EQ(samples.size() * sizeof(float), written.size());
  EXPECT_EQ(0, std::memcmp(samples.data(), written.data(), written.size()));
}

// Each row gives one input and its expected value in all three integer formats. Half of 32767 is
// 16383.5, which truncates to 16383, while -0.5 gives exactly -16384. Inputs at or beyond full
// scale stick to the limits, and NaN becomes silence, which is 128 in unsigned 8-bit. The largest
// float below 1 is 1 - 2^-24, so its 32-bit result is 2^31 - 128 = 2147483520.
TEST(SampleConversionTest, SaturatesAndTruncates) {
  const struct {
    float x;
    int u8, s16;
    int64_t s32;
  } kCases[] = {
      {0.0f, 128, 0, 0},
      {0.5f, 191, 16383, 1073741824},
      {-0.5f, 64, -16384, -1073741824},
      {1.0f, 255, 32767, 2147483647},
      {1.5f, 255, 32767, 2147483647},
      {-1.0f, 0, -32768, -2147483648LL},
      {-7.0f, 0, -32768, -2147483648LL},
      {0.99999994f, 255, 32766, 2147483520},
      {std::nanf(""), 128, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(c.u8, FloatToU8(c.x));
    EXPECT_EQ(c.s16, FloatToS16(c.x));
    EXPECT_EQ(c.s32, FloatToS32(c.x));
  }
}

// The fake handles are distinct non-null addresses that are compared and passed around but must
// not be dereferenced. Being different, they let an expectation check that the right object was
// passed.
snd_pcm_t* FakePcm() { return reinterpret_cast<snd_pcm_t*>(0x100); }
snd_pcm_hw_params_t* FakeHwParams() {
  return reinterpret_cast<snd_pcm_hw_params_t*>(0x200);
}
snd_pcm_sw_params_t* FakeSwParams() {
  return reinterpret_cast<snd_pcm_sw_params_t*>(0x300);
}
snd_pcm_status_t* FakeStatus() {
  return reinterpret_cast<snd_pcm_status_t*>(0x400);
}

// A library whose device takes everything it is asked for.
std::unique_ptr<NiceMock<MockAlsaWrapper>> WorkingDevice() {
  auto alsa = std::make_unique<NiceMock<MockAlsaWrapper>>();
  ON_CALL(*alsa, PcmOpen(_, _, _, _))
      .WillByDefault(DoAll(SetArgPointee<0>(FakePcm()), Return(0)));
  ON_CALL(*alsa, PcmHwParamsMalloc(_))
      .WillByDefault(DoAll(SetArgPointee<0>(FakeHwParams()), Return(0)));
  ON_CALL(*alsa, PcmSwParamsMalloc(_))
      .WillByDefault(DoAll(SetArgPointee<0>(FakeSwParams()), Return(0)));
  ON_CALL(*alsa, PcmStatusMalloc(_))
      .WillByDefault(DoAll(SetArgPointee<0>(FakeStatus()), Return(0)));
  ON_CALL(*alsa, PcmFormatSize(_, _))
      .WillByDefault([](snd_pcm_format_t format, size_t samples) {
        // Asks the real library for the size, so byte counts derived from the format are correct
        // for whichever one the stream picks.
        return static_cast<int>(snd_pcm_format_size(format, samples));
      });
  ON_CALL(*alsa, PcmState(_)).WillByDefault(Return(SND_PCM_STATE_PREPARED));
  ON_CALL(*alsa, PcmWritei(_, _, _))
      .WillByDefault([](snd_pcm_t*, const void*, snd_pcm_uframes_t frames) {
        return static_cast<snd_pcm_sframes_t>(frames);
      });
  return alsa;
}

// Fixture for the cases that need exact control over the library's answers. The sleep callback
// only adds up the requested time, so retries with pauses finish at once and can still be
// measured.
class MixerOutputStreamMockTest : public ::testing::Test {
 protected:
  // Moves alsa_ into the stream, leaving the member null. Set defaults and expectations before
  // calling this, and assign a new WorkingDevice() before creating another stream. Unretained is
  // valid as long as the stream does not outlive the fixture; the tests keep it in a local
  // variable.
  std::unique_ptr<MixerOutputStreamAlsa> CreateStream() {
    return std::make_unique<MixerOutputStreamAlsa>(
        std::move(alsa_), base::BindRepeating(&MixerOutputStreamMockTest::Sleep,
                                              base::Unretained(this)));
  }
  void Sleep(base::TimeDelta delay) { slept_ += delay; }

  base::test::ScopedCommandLine command_line_;
  std::unique_ptr<NiceMock<MockAlsaWrapper>> alsa_ = WorkingDevice();
  base::TimeDelta slept_;
};

// Every step of the configuration can fail; each failure is logged with the
// operation's name and the library's text, and Start reports it.
TEST_F(MixerOutputStreamMockTest, StartFailures) {
  using Fail = void (*)(MockAlsaWrapper&);
  // Each row pairs the log prefix with a function that breaks one call. The lambdas capture
  // nothing, which is what lets them convert to the plain function pointer type Fail.
  const struct {
    const char* log;
    Fail fail;
  } kCases[] = {
      {"PcmOpen error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmOpen(_, _, _, _)).WillByDefault(Return(-ENOENT));
       }},
      {"PcmHwParamsMalloc error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmHwParamsMalloc(_)).WillByDefault(Return(-ENOMEM));
       }},
      {"PcmHwParamsAny error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmHwParamsAny(_, _)).WillByDefault(Return(-EIO));
       }},
      {"PcmHwParamsSetAccess error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmHwParamsSetAccess(_, _, _)).WillByDefault(Return(-EIO));
       }},
      {"PcmHwParamsSetFormat error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmHwParamsSetFormat(_, _, _)).WillByDefault(Return(-EIO));
       }},
      {"PcmHwParamsSetChannels error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmHwParamsSetChannels(_, _, _))
             .WillByDefault(Return(-EIO));
       }},
      {"PcmHwParamsSetRateResample error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmHwParamsSetRateResample(_, _, _))
             .WillByDefault(Return(-EIO));
       }},
      {"PcmHwParamsSetRateNear error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmHwParamsSetRateNear(_, _, _, _))
             .WillByDefault(Return(-EIO));
       }},
      {"PcmHwParamsSetBufferSizeNear error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmHwParamsSetBufferSizeNear(_, _, _))
             .WillByDefault(Return(-EIO));
       }},
      {"PcmHwParamsSetPeriodSizeNear error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmHwParamsSetPeriodSizeNear(_, _, _, _))
             .WillByDefault(Return(-EIO));
       }},
      {"PcmHwParams error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmHwParams(_, _)).WillByDefault(Return(-EIO));
       }},
      {"PcmSwParamsMalloc error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmSwParamsMalloc(_)).WillByDefault(Return(-ENOMEM));
       }},
      {"PcmSwParamsCurrent error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmSwParamsCurrent(_, _)).WillByDefault(Return(-EIO));
       }},
      {"PcmSwParamsSetStartThreshold error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmSwParamsSetStartThreshold(_, _, _))
             .WillByDefault(Return(-EIO));
       }},
      {"PcmSwParamsSetAvailMin error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmSwParamsSetAvailMin(_, _, _))
             .WillByDefault(Return(-EIO));
       }},
      {"PcmSwParamsSetTstampMode error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmSwParamsSetTstampMode(_, _, _))
             .WillByDefault(Return(-EIO));
       }},
      {"PcmSwParamsSetTstampType error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmSwParamsSetTstampType(_, _, _))
             .WillByDefault(Return(-EIO));
       }},
      {"Error setting ALSA playback parameters: ",
       [](MockAlsaWrapper& a) {
         // The final commit of the software parameters is logged with its own text and not with
         // the operation's name.
         ON_CALL(a, PcmSwParams(_, _)).WillByDefault(Return(-EIO));
       }},
      {"PcmPrepare error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmPrepare(_)).WillByDefault(Return(-EIO));
       }},
      {"PcmStatusMalloc error: ",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, PcmStatusMalloc(_)).WillByDefault(Return(-ENOMEM));
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.log);
    alsa_ = WorkingDevice();
    c.fail(*alsa_);
    // Whatever was allocated is given back, the software parameters too.
    int sw_params = 0;
    // The counter goes up on allocation and down on release, so 0 at the end means they balance,
    // including for failures between the two. It is declared before the stream, whose mock holds a
    // reference to it, and so outlives it.
    ON_CALL(*alsa_, PcmSwParamsFree(_)).WillByDefault([&](auto) {
      --sw_params;
    });
    ON_CALL(*alsa_, PcmSwParamsMalloc(_))
        .WillByDefault([&, fail = std::string(c.log)](snd_pcm_sw_params_t** p) {
          // This ON_CALL is newer than the one installed by c.fail and therefore takes precedence,
          // so the failing allocation has to be reproduced here for its own row.
          if (fail == "PcmSwParamsMalloc error: ") return -ENOMEM;
          ++sw_params;
          *p = FakeSwParams();
          return 0;
        });
    auto stream = CreateStream();
    base::test::ScopedLogCapture log;
    EXPECT_FALSE(stream->Start(48000, 1));
    EXPECT_EQ(1u, log.CountContaining(c.log));
    // Checked while the stream is still alive, which shows that Start itself releases the
    // parameters and does not leave it to the destructor.
    EXPECT_EQ(0, sw_params);
    EXPECT_EQ(0, stream->OptimalWriteFramesCount());
  }
}

TEST_F(MixerOutputStreamMockTest, SizesFromSwitches) {
  // By default the threshold is the whole periods that fit in the buffer: 2000 / 600 gives 3, so
  // 1800. Values that break a rule are logged and replaced by their defaults: a 1024-frame period
  // is not smaller than the 1024-frame buffer and becomes 512, and a threshold of 1025 becomes
  // 1024. The last row shows that valid values are used as given.
  const struct {
    std::vector<std::pair<const char*, const char*>> switches;
    snd_pcm_uframes_t buffer, period, threshold, avail_min;
    const char* error;
  } kCases[] = {
      {{}, 1024, 512, 1024, 512, nullptr},
      {{{"alsa-output-buffer-size", "2000"},
        {"alsa-output-period-size", "600"}},
       2000,
       600,
       1800,
       600,
       nullptr},
      {{{"alsa-output-period-size", "1024"}},
       1024,
       512,
       1024,
       512,
       "ALSA period size must be smaller than the buffer size"},
      {{{"alsa-output-start-threshold", "1025"}},
       1024,
       512,
       1024,
       512,
       "ALSA start threshold must be no larger than the buffer size"},
      {{{"alsa-output-avail-min", "2000"}},
       1024,
       512,
       1024,
       512,
       "ALSA avail min must be no larger than the buffer size"},
      {{{"alsa-output-start-threshold", "100"},
        {"alsa-output-avail-min", "64"}},
       1024,
       512,
       100,
       64,
       nullptr},
  };
  for (const auto& c : kCases) {
    base::test::ScopedCommandLine command_line;
    for (const auto& [name, value] : c.switches) {
      command_line.GetProcessCommandLine()->AppendSwitchASCII(name, value);
    }
    alsa_ = WorkingDevice();
    // ALSA takes the sizes by pointer and writes back what it granted; Pointee checks the
    // requested value on the way in.
    EXPECT_CALL(*alsa_, PcmHwParamsSetBufferSizeNear(
                            _, _, ::testing::Pointee(c.buffer)));
    EXPECT_CALL(*alsa_, PcmHwParamsSetPeriodSizeNear(
                            _, _, ::testing::Pointee(c.period), _));
    EXPECT_CALL(*alsa_, PcmSwParamsSetStartThreshold(_, _, c.threshold));
    EXPECT_CALL(*alsa_, PcmSwParamsSetAvailMin(_, _, c.avail_min));
    base::test::ScopedLogCapture log;
    // The stream must be created after the switches are set, because its constructor reads the
    // sizes.
    auto stream = CreateStream();
    EXPECT_TRUE(stream->Start(48000, 1));
    if (c.error) {
      EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, c.error));
    }
    EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                             "ALSA buffer = " + std::to_string(c.buffer) +
                                 ", period = " + std::to_string(c.period)));
    ::testing::Mock::VerifyAndClearExpectations(alsa_.get());
  }
}

// The device grants twice the requested 1024 frames, and both thresholds double with it: the start
// threshold from 1024 to 2048, the avail min from 512 to 1024.
TEST_F(MixerOutputStreamMockTest, GrantedBufferScalesThresholds) {
  EXPECT_CALL(*alsa_, PcmHwParamsSetBufferSizeNear(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(2048), Return(0)));
  EXPECT_CALL(*alsa_, PcmSwParamsSetStartThreshold(_, _, 2048));
  EXPECT_CALL(*alsa_, PcmSwParamsSetAvailMin(_, _, 1024));
  auto stream = CreateStream();
  base::test::ScopedLogCapture log;
  EXPECT_TRUE(stream->Start(48000, 1));
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_WARNING,
      "Requested buffer size (1024 frames) does not match the actual buffer "
      "size (2048 frames). This may lead to an increase in either audio "
      "latency or audio underruns."));
}

// With only 256 frames granted, the default period of 512 no longer fits and becomes half the
// buffer, 128. The start threshold shrinks from 1024 to 256, so it can still be reached.
TEST_F(MixerOutputStreamMockTest, SmallGrantedBufferShrinksThePeriod) {
  EXPECT_CALL(*alsa_, PcmHwParamsSetBufferSizeNear(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(256), Return(0)));
  EXPECT_CALL(*alsa_,
              PcmHwParamsSetPeriodSizeNear(_, _, ::testing::Pointee(128), _));
  EXPECT_CALL(*alsa_, PcmSwParamsSetStartThreshold(_, _, 256));
  auto stream = CreateStream();
  base::test::ScopedLogCapture log;
  EXPECT_TRUE(stream->Start(48000, 1));
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_ERROR,
      "Configured period size (512) is >= actual buffer size (256); reducing "
      "to 128"));
}

// A rate no output plays is refused before the device is touched, so the
// search for a standard rate never sees it.
TEST_F(MixerOutputStreamMockTest, UnplayableRatesAreRefused) {
  EXPECT_CALL(*alsa_, PcmOpen(_, _, _, _)).Times(0);
  EXPECT_CALL(*alsa_, PcmHwParamsTestRate(_, _, _, _)).Times(0);
  std::unique_ptr<MixerOutputStreamAlsa> stream = CreateStream();
  // Covers zero, negative values, both extremes of int, and 768001. One stream serves all of them,
  // so each refusal is also tested after earlier ones.
  for (int rate : {0, -1, std::numeric_limits<int>::min(), 768001,
                   std::numeric_limits<int>::max()}) {
    SCOPED_TRACE(rate);
    base::test::ScopedLogCapture log;
    EXPECT_FALSE(stream->Start(rate, 1));
    EXPECT_TRUE(log.Contains(
        logging::LOGGING_ERROR,
        "Cannot play a sample rate of " + std::to_string(rate) + " Hz"));
  }
}

TEST_F(MixerOutputStreamMockTest, RateCandidates) {
  // 44000: itself, the nearest standard rate, 96000, then 48000.
  InSequence order;
  // Each candidate may be tried once and in this order; a repeated or skipped one fails the test.
  // The first rate accepted, 48000, is what is then set.
  EXPECT_CALL(*alsa_, PcmHwParamsTestRate(_, _, 44000, 0))
      .WillOnce(Return(-EINVAL));
  EXPECT_CALL(*alsa_, PcmHwParamsTestRate(_, _, 44100, 0))
      .WillOnce(Return(-EINVAL));
  EXPECT_CALL(*alsa_, PcmHwParamsTestRate(_, _, 96000, 0))
      .WillOnce(Return(-EINVAL));
  EXPECT_CALL(*alsa_, PcmHwParamsTestRate(_, _, 48000, 0)).WillOnce(Return(0));
  EXPECT_CALL(*alsa_, PcmHwParamsSetRateNear(_, _, ::testing::Pointee(48000u),
                                             nullptr));
  // The temporary stream is destroyed at the end of this statement together with the mock it owns,
  // which is when the expectations are verified.
  EXPECT_TRUE(CreateStream()->Start(44000, 1));
}

TEST_F(MixerOutputStreamMockTest, SixteenBitDeviceGetsConvertedSamples) {
  // WillOnce also limits the format tests to one each, so the second Start at the end would fail
  // here if it searched again.
  EXPECT_CALL(*alsa_, PcmHwParamsTestFormat(_, _, SND_PCM_FORMAT_FLOAT_LE))
      .WillOnce(Return(-EINVAL));
  EXPECT_CALL(*alsa_, PcmHwParamsTestFormat(_, _, SND_PCM_FORMAT_S32_LE))
      .WillOnce(Return(-EINVAL));
  EXPECT_CALL(*alsa_, PcmHwParamsTestFormat(_, _, SND_PCM_FORMAT_S16_LE))
      .WillOnce(Return(0));
  std::vector<int16_t> written;
  // The samples are copied out during the call because the pointer refers to the stream's own
  // conversion buffer, which it reuses.
  EXPECT_CALL(*alsa_, PcmWritei(FakePcm(), _, 3))
      .WillOnce([&](snd_pcm_t*, const void* data, snd_pcm_uframes_t frames) {
        const auto* samples = static_cast<const int16_t*>(data);
        written.assign(samples, samples + frames);
        return static_cast<snd_pcm_sframes_t>(frames);
      });
  auto stream = CreateStream();
  ASSERT_TRUE(stream->Start(48000, 1));
  const float samples[] = {1.5f, -1.0f, 0.5f};
  bool interrupted = false;
  EXPECT_TRUE(stream->Write(samples, 3, &interrupted));
  // 1.5 saturates to 32767, -1.0 maps to -32768, and 0.5 truncates to 16383.
  EXPECT_EQ((std::vector<int16_t>{32767, -32768, 16383}), written);
  // The format found stays for later starts: no second search.
  stream->Stop();
  EXPECT_TRUE(stream->Start(48000, 1));
}

// Write's repairs: an underrun is recovered; a device that reports a bad
// state is resumed when suspended, else recovered; a repair that fails
// ends the write.
TEST_F(MixerOutputStreamMockTest, WriteRepairs) {
  // In the "resumed" and "prepared" rows PcmRecover would fail, so a successful write proves that
  // the repair did not depend on it. In "not suspended" and "cannot resume" no resume may be
  // attempted and recovery succeeds. Ten -EAGAIN answers exhaust the retries, yet the write still
  // completes.
  const struct {
    const char* name;
    snd_pcm_sframes_t error;
    snd_pcm_state_t state;
    int can_resume;
    std::vector<int> resume_results;
    int prepare_result;
    int recover_result;
    bool written;
    const char* log;
  } kCases[] = {
      {"underrun", -EPIPE, SND_PCM_STATE_XRUN, 0, {}, 0, 0, true, nullptr},
      {"not suspended",
       -EBADFD,
       SND_PCM_STATE_PREPARED,
       1,
       {},
       0,
       0,
       true,
       "Alsa output is not suspended"},
      {"cannot resume",
       -EBADFD,
       SND_PCM_STATE_SUSPENDED,
       0,
       {},
       0,
       0,
       true,
       nullptr},
      {"resumed",
       -EBADFD,
       SND_PCM_STATE_SUSPENDED,
       1,
       {-EAGAIN, -EAGAIN, 0},
       0,
       -EIO,
       true,
       "ALSA output is resumed from suspended state"},
      {"prepared",
       -EBADFD,
       SND_PCM_STATE_SUSPENDED,
       1,
       {-ENOSYS},
       0,
       -EIO,
       true,
       "ALSA output is recovered from suspended state"},
      {"resume gives up", -EBADFD, SND_PCM_STATE_SUSPENDED, 1,
       std::vector<int>(10, -EAGAIN), 0, 0, true, "Trying to resume output"},
      {"recover fails",
       -EIO,
       SND_PCM_STATE_PREPARED,
       0,
       {},
       0,
       -EIO,
       false,
       "PcmRecover error: Input/output error"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    alsa_ = WorkingDevice();
    slept_ = base::TimeDelta();
    // The first write fails with the row's error; later ones accept all 256 frames, so one
    // successful retry completes the call.
    EXPECT_CALL(*alsa_, PcmWritei(_, _, _))
        .WillOnce(Return(c.error))
        .WillRepeatedly(Return(256));
    ON_CALL(*alsa_, PcmState(_)).WillByDefault(Return(c.state));
    ON_CALL(*alsa_, PcmHwParamsCanResume(_))
        .WillByDefault(Return(c.can_resume));
    {
      // gMock prefers the newest matching expectation, so without the sequence the last result
      // would be returned first. In sequence, the results are used up in the order listed.
      InSequence order;
      for (int result : c.resume_results) {
        EXPECT_CALL(*alsa_, PcmResume(_)).WillOnce(Return(result));
      }
    }
    if (c.resume_results.empty()) EXPECT_CALL(*alsa_, PcmResume(_)).Times(0);
    ON_CALL(*alsa_, PcmRecover(_, _, _))
        .WillByDefault(Return(c.recover_result));
    auto stream = CreateStream();
    ASSERT_TRUE(stream->Start(48000, 1));
    std::vector<float> samples(256);
    bool interrupted = false;
    // Opened after Start, so only messages from Write are counted. The count of exactly one also
    // shows that "Trying to resume output" is not repeated for each retry.
    base::test::ScopedLogCapture log;
    EXPECT_EQ(c.written,
              stream->Write(samples.data(), samples.size(), &interrupted));
    // The first write after Start: no interruption reported.
    EXPECT_FALSE(interrupted);
    if (c.log) {
      EXPECT_EQ(1u, log.CountContaining(c.log));
    }
    int again = 0;
    // Each -EAGAIN costs one 20 ms pause: two of them make 40 ms in the "resumed" row, ten make
    // 200 ms when resuming gives up. Other results add no sleep.
    for (int result : c.resume_results) again += result == -EAGAIN;
    EXPECT_EQ(base::Milliseconds(20) * again, slept_);
    ::testing::Mock::VerifyAndClearExpectations(alsa_.get());
  }
}

// Draining plays out what is queued, which only makes sense while the device runs; in the prepared
// state the queue is dropped instead.
TEST_F(MixerOutputStreamMockTest, StopDrainsARunningStreamAndDropsOthers) {
  for (snd_pcm_state_t state :
       {SND_PCM_STATE_RUNNING, SND_PCM_STATE_PREPARED}) {
    alsa_ = WorkingDevice();
    ON_CALL(*alsa_, PcmState(_)).WillByDefault(Return(state));
    const bool running = state == SND_PCM_STATE_RUNNING;
    EXPECT_CALL(*alsa_, PcmDrain(FakePcm())).Times(running ? 1 : 0);
    EXPECT_CALL(*alsa_, PcmDrop(FakePcm())).Times(running ? 0 : 1);
    // Close fails on purpose. The stream must still give up the handle, since the second Stop and
    // the destructor may not close it again.
    EXPECT_CALL(*alsa_, PcmClose(FakePcm())).WillOnce(Return(-EIO));
    auto stream = CreateStream();
    ASSERT_TRUE(stream->Start(48000, 1));
    base::test::ScopedLogCapture log;
    stream->Stop();
    EXPECT_TRUE(log.Contains(
        logging::LOGGING_ERROR,
        "snd_pcm_close error, leaking handle: Input/output error"));
    stream->Stop();  // Closed already: nothing more.
    ::testing::Mock::VerifyAndClearExpectations(alsa_.get());
  }
}

// The delay is taken from the status object only when its state is running and its timestamp is
// not zero.
TEST_F(MixerOutputStreamMockTest, RenderingDelayFromTheStatus) {
  ON_CALL(*alsa_, PcmStatusGetState(_))
      .WillByDefault(Return(SND_PCM_STATE_RUNNING));
  ON_CALL(*alsa_, PcmStatusGetDelay(_)).WillByDefault(Return(960));
  // Exactly two timestamp reads are allowed, one per Write, so GetRenderingDelay has to return the
  // stored value and not query the device.
  EXPECT_CALL(*alsa_, PcmStatusGetHtstamp(FakeStatus(), _))
      .WillOnce([](const snd_pcm_status_t*, snd_htimestamp_t* stamp) {
        *stamp = {12, 345678999};
      })
      .WillOnce([](const snd_pcm_status_t*, snd_htimestamp_t* stamp) {
        *stamp = {0, 0};
      });
  auto stream = CreateStream();
  ASSERT_TRUE(stream->Start(48000, 1));
  float sample = 0;
  bool interrupted = false;
  ASSERT_TRUE(stream->Write(&sample, 1, &interrupted));
  // 960 frames at 48000 Hz are 20000 us. The timestamp is 12 * 1000000 + 345678999 / 1000 =
  // 12345678, with the remaining 999 ns cut off.
  EXPECT_EQ(20000, stream->GetRenderingDelay().delay_microseconds);
  EXPECT_EQ(12345678, stream->GetRenderingDelay().timestamp_microseconds);
  // No timestamp: no delay either.
  ASSERT_TRUE(stream->Write(&sample, 1, &interrupted));
  // The device still reports 960 frames here, but a delay without a time to relate it to is
  // discarded, and the values from the first write do not linger.
  EXPECT_EQ(0, stream->GetRenderingDelay().delay_microseconds);
  EXPECT_EQ(MixerOutputStream::RenderingDelay::kNoTimestamp,
            stream->GetRenderingDelay().timestamp_microseconds);
}

}  // namespace
}  // namespace ondrel::media
