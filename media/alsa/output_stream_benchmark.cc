// The output stream's write path, in CPU per second of 48 kHz stereo float
// audio (each iteration writes one second in device periods of 512
// frames):
//   - RawWritei (the baseline): the same second written straight to the
//     device with snd_pcm_writei, in the device's own format;
//   - StreamWrite: MixerOutputStreamAlsa::Write of the float second.
// Arg 0: ALSA's "null" device, which takes floats (nothing to convert);
// arg 1: a teststand device that takes only 16-bit samples (one conversion
// pass per write), running 1000 times faster than real time so that only
// the host's work counts. The "cpu_per_audio_s" counter is CPU seconds per
// second of audio, the share of one core; the goal is under 0.01 (1%). Read
// it against the baseline of the same device.

#include <alsa/asoundlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/command_line.h"
#include "base/logging.h"
#include "benchmark/benchmark.h"
#include "media/alsa/mixer_output_stream_alsa.h"
#include "testing/benchmark_compare.h"
#include "testing/benchmark_logging.h"

namespace ondrel::media {
namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kFramesPerWrite = 512;
// Whole writes covering one second.
constexpr int kWrites = (kRate + kFramesPerWrite - 1) / kFramesPerWrite;
constexpr double kAudioSeconds =
    static_cast<double>(kWrites * kFramesPerWrite) / kRate;

constexpr const char* kDevices[] = {
    "null",
    "teststand:FORMATS=S16_LE,SPEED=1000,UNDERRUNS=false",
};

// The teststand devices come from the build's private configuration.
const bool kConfigured = [] {
  setenv("ALSA_CONFIG_PATH", ALSA_TESTSTAND_CONFIG_PATH, /*overwrite=*/0);
  return true;
}();

std::vector<float> OneSecond() {
  std::vector<float> samples(kWrites * kFramesPerWrite * kChannels);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>((i % 200) / 100.0 - 1.0);
  }
  return samples;
}

void SetCounters(benchmark::State& state) {
  // CPU seconds per second of audio: the share of one core.
  state.counters["cpu_per_audio_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kAudioSeconds,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RawWritei(benchmark::State& state) {
  const bool s16 = state.range(0) == 1;
  snd_pcm_t* pcm = nullptr;
  CHECK_EQ(0, snd_pcm_open(&pcm, kDevices[state.range(0)],
                           SND_PCM_STREAM_PLAYBACK, 0));
  CHECK_EQ(0, snd_pcm_set_params(
                  pcm, s16 ? SND_PCM_FORMAT_S16_LE : SND_PCM_FORMAT_FLOAT_LE,
                  SND_PCM_ACCESS_RW_INTERLEAVED, kChannels, kRate, 0, 21333));
  const std::vector<float> floats = OneSecond();
  const std::vector<int16_t> shorts(floats.size(), 1000);
  const size_t sample_bytes = s16 ? 2 : 4;
  const char* data = s16 ? reinterpret_cast<const char*>(shorts.data())
                         : reinterpret_cast<const char*>(floats.data());
  for (auto _ : state) {
    for (size_t at = 0; at < floats.size(); at += kFramesPerWrite * kChannels) {
      snd_pcm_sframes_t n =
          snd_pcm_writei(pcm, data + at * sample_bytes, kFramesPerWrite);
      if (n < 0) snd_pcm_recover(pcm, static_cast<int>(n), 1);
    }
  }
  snd_pcm_close(pcm);
  SetCounters(state);
}
BENCHMARK(BM_RawWritei)->Arg(0)->Arg(1);

void BM_StreamWrite(benchmark::State& state) {
  benchmark_support::DropLogLines();
  base::CommandLine::Reset();
  const char* argv[] = {"bench"};
  base::CommandLine::Init(1, argv);
  base::CommandLine::ForCurrentProcess()->AppendSwitchASCII(
      "alsa-output-device", kDevices[state.range(0)]);
  MixerOutputStreamAlsa stream;
  CHECK(stream.Start(kRate, kChannels));
  const std::vector<float> samples = OneSecond();
  bool interrupted = false;
  for (auto _ : state) {
    for (size_t at = 0; at < samples.size();
         at += kFramesPerWrite * kChannels) {
      stream.Write(samples.data() + at, kFramesPerWrite * kChannels,
                   &interrupted);
    }
  }
  stream.Stop();
  SetCounters(state);
}
BENCHMARK(BM_StreamWrite)->Arg(0)->Arg(1);

BENCHMARK_TIME_GOAL("output stream, CPU per s of 48 kHz stereo float",
                    "BM_StreamWrite/0@cpu_per_audio_s", 0.01);
BENCHMARK_TIME_GOAL("output stream, CPU per s converted to 16 bits",
                    "BM_StreamWrite/1@cpu_per_audio_s", 0.01);
BENCHMARK_COMPARE("output stream against plain writes, float",
                  "BM_StreamWrite/0@cpu_per_audio_s",
                  "BM_RawWritei/0@cpu_per_audio_s", 0);
BENCHMARK_COMPARE("output stream against plain writes, 16 bits",
                  "BM_StreamWrite/1@cpu_per_audio_s",
                  "BM_RawWritei/1@cpu_per_audio_s", 0);

}  // namespace
}  // namespace ondrel::media
