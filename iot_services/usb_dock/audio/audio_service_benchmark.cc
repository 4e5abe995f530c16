// The audio service's steady cost while the host plays, in CPU seconds per
// second of playback (the share of one core):
//   - HostPlaying: the service as the dock makes it, host playing, one
//     second of mock time per iteration: five samples of the buffer delay
//     (attribute read, sliding-window statistics, the mean handed to the
//     clock loop), and one second of the clock loop (both timestamp files
//     read, the adjuster's batch, the adjustment file, the statistics it
//     publishes), with the state monitor's periodic save;
//   - FileReadsOnly (the baseline): the same second's file reads alone,
//     five delay reads and the two 1000-timestamp batches.
// Everything runs on the benchmark's thread (the clock loop's sequence
// included); the AudioIO thread has nothing to do while the host plays.
// Goal: under 0.005 (0.5% of one core).

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "benchmark/benchmark.h"
#include "device/usb/audio_buffer_control.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/usb_dock/audio/audio_io_thread.h"
#include "iot_services/usb_dock/audio/audio_service.h"
#include "state_monitor/state_monitor.h"
#include "testing/benchmark_compare.h"
#include "testing/benchmark_logging.h"

namespace ondrel {
namespace {

constexpr int kBatchSize = 1000;
constexpr int64_t kTickUs = 1000;

struct Environment {
  Environment() {
    benchmark_support::DropLogLines();
    CHECK(dir.CreateUniqueTempDir());
    const base::FilePath root = dir.GetPath();
    setenv("ALSA_CONFIG_PATH", ALSA_TESTSTAND_CONFIG_PATH, /*overwrite=*/0);
    setenv("TESTSTAND_DIR", root.value().c_str(), 1);
    setenv("DEVICE_LOG_DIR", root.value().c_str(), 1);

    sys = root.Append("sys");
    Write(sys.Append("devices/amp/power_status"), "1\n");
    Write(sys.Append("devices/uac/connected_status"), "1\n");
    Write(sys.Append("devices/uac/capture_status"), "1\n");
    delay = root.Append("delay");
    Write(delay, "4000\n");
    reference = root.Append("reference");
    adjusting = root.Append("adjusting");
    Write(root.Append("adjustment"), "0");
    WriteTimestamps(0);

    const char* argv[] = {"bench"};
    base::CommandLine::Init(1, argv);
    base::CommandLine* line = base::CommandLine::ForCurrentProcess();
    line->AppendSwitchASCII("amp-uevent-path", "/devices/amp");
    line->AppendSwitchASCII("usb-audio-uevent-path", "/devices/uac");
    line->AppendSwitchPath("audio-buffer-delay-path", delay);
    line->AppendSwitchPath("system-audio-control-path", root.Append("bridge"));
    line->AppendSwitchASCII("alsa-volume-device-name", "teststand_amp");
    line->AppendSwitchPath("reference-timestamps-path", reference);
    line->AppendSwitchPath("adjusting-timestamps-path", adjusting);
    line->AppendSwitchPath("clock-adjusting-path", root.Append("adjustment"));
    for (const char* clock : {"reference", "adjusting"}) {
      line->AppendSwitchASCII(std::string(clock) + "-timestamps-buffer-size",
                              std::to_string(kBatchSize));
      line->AppendSwitchASCII(
          std::string(clock) + "-expected-tick-interval-us",
          std::to_string(kTickUs));
    }
    // A thread of its own, made before any mock-time environment.
    GetAudioIOTaskRunner();
  }

  static void Write(const base::FilePath& path, const std::string& text) {
    CHECK(base::CreateDirectory(path.DirName()));
    CHECK(base::WriteFile(path, text));
  }

  // The batch of second |second| (1000 ticks of 1 ms) in both files.
  void WriteTimestamps(int64_t second) {
    std::vector<int64_t> batch(kBatchSize);
    for (int i = 0; i < kBatchSize; ++i) {
      batch[i] = (second * kBatchSize + i + 1) * kTickUs;
    }
    const std::string bytes(reinterpret_cast<const char*>(batch.data()),
                            batch.size() * sizeof(int64_t));
    Write(reference, bytes);
    Write(adjusting, bytes);
  }

  base::ScopedTempDir dir;
  base::FilePath sys;
  base::FilePath delay;
  base::FilePath reference;
  base::FilePath adjusting;
};

Environment& Env() {
  static Environment* environment = new Environment();
  return *environment;
}

void SetCounters(benchmark::State& state) {
  // One iteration is one second of playback: its time is the share of a
  // core.
  state.counters["cpu_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HostPlaying(benchmark::State& state) {
  Environment& env = Env();
  base::test::TaskEnvironment tasks(
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO,
      base::test::TaskEnvironment::ThreadingMode::MAIN_THREAD_ONLY);
  std::unique_ptr<StateMonitor> monitor = StateMonitor::CreateForTesting();
  FakeMetricsLogger metrics;
  AudioService::Environment environment;
  environment.sys_root = env.sys;
  environment.earcon_pack = env.dir.GetPath().Append("no-earcons.pak");
  environment.state_monitor = monitor.get();
  auto service = AudioService::Create(nullptr, &metrics, environment);
  CHECK(service->ObserveUsbAudioState().ReadValue() ==
        UsbAudioState::kHostPlaying);
  base::RunLoop().RunUntilIdle();
  int64_t second = 0;
  for (auto _ : state) {
    state.PauseTiming();
    env.WriteTimestamps(++second);
    state.ResumeTiming();
    tasks.FastForwardBy(base::Seconds(1));
  }
  CHECK(service->GetAverageDelay() == 4000);
  SetCounters(state);
  service.reset();
  base::RunLoop().RunUntilIdle();
}
BENCHMARK(BM_HostPlaying);

void BM_FileReadsOnly(benchmark::State& state) {
  Environment& env = Env();
  std::string batch;
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) {
      benchmark::DoNotOptimize(ReadIntFromSysfs(env.delay));
    }
    for (const base::FilePath& path : {env.reference, env.adjusting}) {
      CHECK(base::ReadFileToString(path, &batch));
      benchmark::DoNotOptimize(batch.data());
    }
  }
  SetCounters(state);
}
BENCHMARK(BM_FileReadsOnly);

BENCHMARK_TIME_GOAL("audio service while the host plays, CPU per s",
                    "BM_HostPlaying@cpu_per_s", 0.005);
BENCHMARK_COMPARE("audio service while the host plays against its reads",
                  "BM_HostPlaying@cpu_per_s", "BM_FileReadsOnly@cpu_per_s", 0);

}  // namespace
}  // namespace ondrel
