// An earcon's cost, in CPU seconds per second of its audio (the share of
// one core, "cpu_per_audio_s"), rendered to ALSA's file device:
//   - RenderRaw (the baseline): the start-up earcon's samples, already
//     float, written to the device with snd_pcm_writei;
//   - DecodeAndRender/0 and /1: everything a play does on the AudioIO
//     thread from the build's plain (0) or gzip-compressed (1) earcon pack:
//     load the pack, find the sound, parse the WAV, then open the output
//     stream, copy block by block into the planar buffer, write, and close.
// Goal: under 0.01 (1% of one core). Read it against the baseline.

#include <alsa/asoundlib.h>

#include <memory>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/command_line.h"
#include "base/logging.h"
#include "base/test/scoped_temp_dir.h"
#include "benchmark/benchmark.h"
#include "iot_services/usb_dock/audio/earcon_resources.h"
#include "iot_services/usb_dock/audio/earcon_tones.h"
#include "media/alsa/mixer_output_stream_alsa.h"
#include "media/alsa/planar_audio_buffer.h"
#include "media/alsa/wav_audio_handler.h"
#include "testing/benchmark_compare.h"
#include "testing/benchmark_logging.h"
#include "ui/resource/data_pack.h"
#include "ui/resource/scale_factor.h"

namespace ondrel {
namespace {

const base::FilePath kPackDir(EARCON_PACK_DIR);

struct Environment {
  Environment() {
    benchmark_support::DropLogLines();
    CHECK(dir.CreateUniqueTempDir());
    device = "file:FILE=\"" + dir.GetPath().Append("out.raw").value() +
             "\",FORMAT=raw";
    const char* argv[] = {"bench"};
    base::CommandLine::Init(1, argv);
    base::CommandLine::ForCurrentProcess()->AppendSwitchASCII(
        "alsa-output-device", device);
  }
  base::ScopedTempDir dir;
  std::string device;
};

Environment& Env() {
  static Environment* environment = new Environment();
  return *environment;
}

const double kAudioSeconds =
    static_cast<double>(
        SynthesizeEarcon(kEarconStartUp, kEarconSampleRate).size()) /
    kEarconSampleRate;

void SetCounters(benchmark::State& state) {
  // CPU seconds per second of audio: the share of one core.
  state.counters["cpu_per_audio_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kAudioSeconds,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["audio_ms"] = kAudioSeconds * 1000;
}

void BM_RenderRaw(benchmark::State& state) {
  std::vector<float> samples;
  for (int16_t s : SynthesizeEarcon(kEarconStartUp, kEarconSampleRate)) {
    samples.push_back(s / 32768.0f);
  }
  samples.resize((samples.size() + 511) / 512 * 512);
  for (auto _ : state) {
    snd_pcm_t* pcm = nullptr;
    CHECK_EQ(0, snd_pcm_open(&pcm, Env().device.c_str(),
                             SND_PCM_STREAM_PLAYBACK, 0));
    CHECK_EQ(0, snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE,
                                   SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                   kEarconSampleRate, 0, 21333));
    for (size_t at = 0; at < samples.size(); at += 512) {
      snd_pcm_writei(pcm, samples.data() + at, 512);
    }
    snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
  }
  SetCounters(state);
}
BENCHMARK(BM_RenderRaw);

void BM_DecodeAndRender(benchmark::State& state) {
  const base::FilePath pack_path =
      kPackDir.Append(state.range(0) ? "resources.pak.gz" : "resources.pak");
  Env();
  for (auto _ : state) {
    ui::DataPack pack(ui::kScaleFactorNone);
    CHECK(pack.Load(pack_path));
    std::string_view data;
    CHECK(pack.GetResource(36000, &data));
    auto wav = media::WavAudioHandler::Parse(data.data(), data.size());
    CHECK(wav);
    media::MixerOutputStreamAlsa output;
    CHECK(output.Start(static_cast<int>(wav->sample_rate()), 1));
    auto buffer = media::PlanarAudioBuffer::Make(
        wav->num_channels(), output.OptimalWriteFramesCount());
    size_t position = 0;
    bool interrupted = false;
    while (!wav->IsPastEnd(position)) {
      size_t copied = 0;
      wav->CopyFramesTo(buffer.get(), position, &copied);
      output.Write(buffer->channel(0), buffer->frames(), &interrupted);
      if (copied == 0) break;
      position += copied;
    }
    output.Stop();
  }
  SetCounters(state);
}
BENCHMARK(BM_DecodeAndRender)->Arg(0)->Arg(1);

BENCHMARK_TIME_GOAL("earcon from the plain pack, CPU per s of audio",
                    "BM_DecodeAndRender/0@cpu_per_audio_s", 0.01);
BENCHMARK_TIME_GOAL("earcon from the gzip pack, CPU per s of audio",
                    "BM_DecodeAndRender/1@cpu_per_audio_s", 0.01);
BENCHMARK_COMPARE("earcon from the plain pack against plain writes",
                  "BM_DecodeAndRender/0@cpu_per_audio_s",
                  "BM_RenderRaw@cpu_per_audio_s", 0);

}  // namespace
}  // namespace ondrel
