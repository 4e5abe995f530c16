// Reading a dictionary value of 100,000 members from its encoded form
// (validation, the mojom form, then base::Value), with the members in key
// order as our own writer sends them and in reverse key order as a peer
// may: the order must not make it much slower.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/values.h"
#include "benchmark/benchmark.h"
#include "mojo/test/dictionary_wire.h"
#include "mojo/test/field_round_trip.h"
#include "testing/benchmark_compare.h"

namespace mojo {
namespace {

constexpr int kMembers = 100'000;

BENCHMARK_COMPARE(
    "incoming mojo dictionary of 100,000 members, keys in reverse order",
    "BM_IncomingDictionary/reverse", "BM_IncomingDictionary/in_order", 3.0);

std::vector<uint8_t> Encoded(bool reverse) {
  std::vector<std::pair<std::string, base::Value>> members;
  members.reserve(kMembers);
  for (int i = 0; i < kMembers; ++i) {
    char key[16];
    snprintf(key, sizeof(key), "member%06d", reverse ? kMembers - 1 - i : i);
    members.emplace_back(key, base::Value(i));
  }
  return test::EncodeDictionaryMembers(members);
}

void BM_IncomingDictionary(benchmark::State& state, bool reverse) {
  const std::vector<uint8_t> bytes = Encoded(reverse);
  for (auto _ : state) {
    base::Value value;
    if (!test::DecodeField(bytes, &value) ||
        value.GetDict().size() != kMembers) {
      state.SkipWithError("the dictionary did not read back");
      return;
    }
    benchmark::DoNotOptimize(value);
  }
}

BENCHMARK_CAPTURE(BM_IncomingDictionary, in_order, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IncomingDictionary, reverse, true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mojo
