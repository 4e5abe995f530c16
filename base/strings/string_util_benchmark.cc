// Replacing every occurrence of a placeholder in a text that is full of
// them, at two sizes eight times apart: the cost must grow with the size
// of the text, not with its square (the text comes from outside, for
// example a pushed token template).

#include <string>

#include "base/strings/string_util.h"
#include "benchmark/benchmark.h"
#include "testing/benchmark_compare.h"

namespace base {
namespace {

constexpr char kPlaceholder[] = "${QUILLO-SESSION-ID}";

std::string TextOf(size_t size) {
  std::string text;
  while (text.size() < size) text += kPlaceholder;
  return text;
}

// Linear is 8x and a cost that grows with the square 64x. The larger text
// and its result leave the caches and come fresh from the kernel, which
// alone makes a byte up to 1.6x dearer on a quiet machine (also when the
// text only shrinks, at larger sizes): hence 16x, not 12x.
BENCHMARK_COMPARE("replace all in 8x the text (shrinking)",
                  "BM_ReplaceAll/2097152/0", "BM_ReplaceAll/262144/0", 16.0);
BENCHMARK_COMPARE("replace all in 8x the text (growing)",
                  "BM_ReplaceAll/2097152/1", "BM_ReplaceAll/262144/1", 16.0);

// Argument 0: the text size; argument 1: 0 replaces with nothing, 1 with
// a text twice the placeholder's size.
void BM_ReplaceAll(benchmark::State& state) {
  const std::string text = TextOf(static_cast<size_t>(state.range(0)));
  const std::string value =
      state.range(1) ? std::string(2 * sizeof(kPlaceholder), 'v') : "";
  for (auto _ : state) {
    std::string copy = text;
    ReplaceSubstringsAfterOffset(&copy, 0, kPlaceholder, value);
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReplaceAll)
    ->ArgsProduct({{262144, 2097152}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace base
