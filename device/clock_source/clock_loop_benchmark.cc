// The clock loop's work per second, in microseconds:
//   - ReadTimestampBatch (the baseline): reading one batch of 1000
//     timestamps from its file, which every batch costs anyway;
//   - AdjusterBatch: the adaptive adjuster on one batch of 1000 timestamps,
//     with the adjustment file written when the unit count changes (arg 0:
//     locked, arg 1: recovering, a write every batch);
//   - ManagerReport: everything the manager publishes at the end of a
//     window, at once: both clocks' interval summaries for all three
//     windows and the three trim reports.
// Goal: well under 10 ms per batch (1% of a core at one batch a second);
// read each figure against the baseline.

#include <memory>
#include <string>
#include <vector>

#include "base/check.h"
#include "base/files/file_util.h"
#include "base/functional/callback_helpers.h"
#include "base/logging.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/test/scoped_temp_dir.h"
#include "benchmark/benchmark.h"
#include "device/clock_source/adjustable_clock_source_posix.h"
#include "device/clock_source/clock_adjuster_adaptive.h"
#include "device/clock_source/clock_adjustment_reporter.h"
#include "device/clock_source/test/fake_clock_source.h"
#include "device/clock_source/timestamp_metrics.h"
#include "device/clock_source/timestamps_reader_posix.h"
#include "state_monitor/state_monitor.h"
#include "testing/benchmark_logging.h"

namespace ondrel {
namespace {

constexpr int kBatchSize = 1000;
constexpr base::TimeDelta kTick = base::Microseconds(1000);

// A task runner for the timers and a pool for the state monitor.
struct Environment {
  Environment() {
    benchmark_support::DropLogLines();
    CHECK(dir.CreateUniqueTempDir());
    base::ThreadPoolInstance::CreateAndStartWithDefaultParams("ClockBench");
    monitor = StateMonitor::CreateForTesting().release();
  }
  base::SingleThreadTaskExecutor executor;
  base::ScopedTempDir dir;
  // Never destroyed: its pool tasks may still be running at any time.
  StateMonitor* monitor = nullptr;
};

Environment& Env() {
  static Environment* environment = new Environment();
  return *environment;
}

// Consecutive batches of ticks 999 us apart.
class Ticks {
 public:
  const std::vector<int64_t>& Next() {
    batch_.clear();
    for (int i = 0; i < kBatchSize; ++i) batch_.push_back(next_ += 999);
    return batch_;
  }

 private:
  int64_t next_ = 1000000;
  std::vector<int64_t> batch_;
};

void BM_ReadTimestampBatch(benchmark::State& state) {
  const base::FilePath path = Env().dir.GetPath().Append("timestamps");
  Ticks ticks;
  const std::vector<int64_t>& batch = ticks.Next();
  CHECK(base::WriteFile(
      path, std::string(reinterpret_cast<const char*>(batch.data()),
                        batch.size() * sizeof(int64_t))));
  std::vector<int64_t> buffer;
  TimestampsReaderPosix reader(path, base::Hours(1), &buffer, kBatchSize,
                               base::DoNothing());
  for (auto _ : state) {
    reader.ReadTimestamps();
    benchmark::DoNotOptimize(buffer.data());
  }
  CHECK_EQ(buffer.size(), static_cast<size_t>(kBatchSize));
}
BENCHMARK(BM_ReadTimestampBatch)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_AdjusterBatch(benchmark::State& state) {
  const bool recovering = state.range(0) == 1;
  const base::FilePath adjustment = Env().dir.GetPath().Append("adjustment");
  CHECK(base::WriteFile(adjustment, "0"));
  FakeClockSource reference(kTick);
  AdjustableClockSourcePosix adjusting(Env().dir.GetPath().Append("absent"),
                                       kBatchSize, kTick, adjustment);
  ClockAdjusterAdaptive adjuster(&reference, &adjusting,
                                 ClockAdjusterAdaptive::kFrequencyMin,
                                 ClockAdjusterAdaptive::kFrequencyMax);
  Ticks ticks;
  for (int i = 0; i < 100; ++i) reference.Deliver(ticks.Next());  // Lock.
  adjuster.SetBufferLevelRecovery(recovering);
  adjuster.OnAudioBufferDelayComputed(13000);
  for (auto _ : state) reference.Deliver(ticks.Next());
}
BENCHMARK(BM_AdjusterBatch)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ManagerReport(benchmark::State& state) {
  StateMonitor* monitor = Env().monitor;
  FakeClockSource reference(kTick);
  FakeAdjustableClockSource adjusting(kTick);
  // Windows of one batch each: every batch ends all three.
  const ReportWindows windows = {{base::Seconds(1), "30s"},
                                 {base::Seconds(1), "5m"},
                                 {base::Seconds(1), "1h"}};
  TimestampMetrics ref_metrics("RefClock", &reference, base::Seconds(1),
                               windows, monitor);
  TimestampMetrics adj_metrics("AdjClock", &adjusting, base::Seconds(1),
                               windows, monitor);
  std::vector<std::unique_ptr<ClockAdjustmentReporter>> reporters;
  for (int minutes : {1, 5, 60}) {
    reporters.push_back(std::make_unique<ClockAdjustmentReporter>(
        &adjusting, base::Minutes(minutes), monitor));
  }
  Ticks ticks;
  for (auto _ : state) {
    reference.Deliver(ticks.Next());
    adjusting.Deliver(ticks.Next());
    adjusting.SetAdjustment(static_cast<float>(state.iterations() % 7));
    for (auto& reporter : reporters) reporter->Report();
  }
  reporters.clear();
}
BENCHMARK(BM_ManagerReport)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace ondrel
