// Cost of recording a sample (the hot path of every component) and of
// taking the deltas of a log's worth of histograms.
//
// The add benchmarks make 10,000,000 adds in all, on one thread and split
// over four; the reported time per iteration is the time of one add. Goal:
// under 20 ns uncontended.

#include <memory>
#include <string>
#include <vector>

#include "base/metrics/histogram.h"
#include "base/metrics/histogram_flattener.h"
#include "base/metrics/histogram_snapshot_manager.h"
#include "base/metrics/statistics_recorder.h"
#include "benchmark/benchmark.h"
#include "testing/benchmark_compare.h"

namespace base {
namespace {

constexpr int64_t kTotalAdds = 10'000'000;

HistogramBase* SharedHistogram() {
  static HistogramBase* const histogram =
      Histogram::FactoryGet("Bench.Add", 1, 1000000, 50, 0);
  return histogram;
}

BENCHMARK_TIME_GOAL("histogram add, one thread",
                    "BM_HistogramAdd/iterations:10000000/threads:1", 20e-9);

void BM_HistogramAdd(benchmark::State& state) {
  HistogramBase* histogram = SharedHistogram();
  int value = state.thread_index() * 37;
  for (auto _ : state) {
    histogram->Add(value);
    value = (value + 7919) & 0xfffff;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HistogramAdd)->Iterations(kTotalAdds)->Threads(1);
BENCHMARK(BM_HistogramAdd)
    ->Iterations(kTotalAdds / 4)
    ->Threads(4)
    ->UseRealTime();

class CountingFlattener : public HistogramFlattener {
 public:
  void RecordDelta(const HistogramBase&,
                   const HistogramSamples& snapshot) override {
    samples += snapshot.TotalCount();
  }
  int64_t samples = 0;
};

void BM_PrepareDeltas1000(benchmark::State& state) {
  auto recorder = StatisticsRecorder::CreateTemporaryForTesting();
  std::vector<HistogramBase*> histograms;
  for (int i = 0; i < 1000; ++i) {
    histograms.push_back(
        Histogram::FactoryGet("Bench.Delta." + std::to_string(i), 1, 10000, 50,
                              HistogramBase::kUmaTargetedHistogramFlag));
  }
  CountingFlattener flattener;
  HistogramSnapshotManager manager(&flattener);
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < histograms.size(); ++i) histograms[i]->Add(i);
    state.ResumeTiming();
    manager.PrepareDeltas(histograms, HistogramBase::kUmaTargetedHistogramFlag);
  }
  benchmark::DoNotOptimize(flattener.samples);
}
BENCHMARK(BM_PrepareDeltas1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace base
