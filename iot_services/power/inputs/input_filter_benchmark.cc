// The median filter's cost per sample against its window: it copies the
// window and selects the middle, so it should grow linearly, like the plain
// copy of the window shown beside it as the floor.
#include <vector>

#include "benchmark/benchmark.h"
#include "iot_services/power/inputs/input_filter.h"

namespace ondrel {
namespace {

// Readings of a slowly drifting temperature with some noise.
float Sample(int i) {
  return 40.0f + static_cast<float>(i % 97) * 0.01f +
         static_cast<float>((i * 7919) % 13) * 0.1f;
}

void BM_MedianFilter(benchmark::State& state) {
  const int64_t window = state.range(0);
  MedianFilter filter(window);
  for (int i = 0; i < window; ++i) filter.Filter(Sample(i));
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(filter.Filter(Sample(i++)));
  state.SetComplexityN(window);
}

void BM_CopyWindow(benchmark::State& state) {
  std::vector<float> window(state.range(0));
  for (size_t i = 0; i < window.size(); ++i)
    window[i] = Sample(static_cast<int>(i));
  for (auto _ : state) {
    std::vector<float> copy(window.begin(), window.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_MedianFilter)
    ->RangeMultiplier(8)
    ->Range(8, 4096)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_CopyWindow)
    ->RangeMultiplier(8)
    ->Range(8, 4096)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace ondrel
