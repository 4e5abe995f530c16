// An identity request whose pushed template holds 2,000 strings with the
// placeholder prefix, none of them naming the private data: with 1 MiB of
// private data, against the same with 16 bytes. What no string names must
// cost nothing. No device key is installed, so each request expands the
// template anew and signs nothing.
//
// Templates of 8 MiB whose strings write little by themselves (empty
// strings, placeholders that expand to nothing), against the same 2,000
// strings: a request stops where the written claims pass their bound, so
// it costs no more than a template within it.
//
// Templates of 8 MiB that a request would walk without writing much: one
// string of placeholders that expand to nothing (with a "$" before them,
// and with the private data after them), one name, lists nested 190 deep,
// and texts of 2,000 "$" (each walked once more for every placeholder row:
// the costliest walk per byte). Whatever the template holds, a request
// walks a bounded part of it.

#include <cstddef>
#include <string>

#include "base/strings/string_number_conversions.h"
#include "benchmark/benchmark.h"
#include "iot_services/usb_dock/responders/test/identity_dock.h"
#include "testing/benchmark_compare.h"

namespace ondrel {
namespace {

constexpr int kPrefixedStrings = 2000;

std::string ListOf(const std::string& item, size_t bytes) {
  std::string claims = "{\"c\": [";
  while (claims.size() + item.size() + 2 < bytes) claims += item + ",";
  return claims + item + "]}";
}

std::string Template() {
  std::string claims = "{";
  for (int i = 0; i < kPrefixedStrings; ++i) {
    if (i) claims += ", ";
    claims += "\"c" + base::NumberToString(i) + "\": \"${QUILLO-APP-ID}\"";
  }
  return claims + "}";
}

test::IdentityDock& Dock() {
  static test::IdentityDock* dock =
      new test::IdentityDock("dock_identity_benchmark");
  return *dock;
}

void BM_IdentityRequest(benchmark::State& state, size_t private_data_size) {
  Dock().Push(Template(), std::string(private_data_size, 'p'));
  for (auto _ : state) Dock().RequestIdentity();
}
BENCHMARK_CAPTURE(BM_IdentityRequest, private_data_1MiB, size_t{1} << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IdentityRequest, private_data_16B, size_t{16})
    ->Unit(benchmark::kMillisecond);

void BM_IdentityRequestWithTemplate(benchmark::State& state,
                                   const std::string& item) {
  Dock().Push(ListOf(item, size_t{8} << 20), std::string(16, 'p'));
  for (auto _ : state) Dock().RequestIdentity();
}
BENCHMARK_CAPTURE(BM_IdentityRequestWithTemplate, empty_strings_8MiB,
                  std::string("\"\""))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IdentityRequestWithTemplate, vanishing_placeholders_8MiB,
                  std::string("\"${QUILLO-SESSION-ID}\""))
    ->Unit(benchmark::kMillisecond);

std::string Repeat(const std::string& text, size_t bytes) {
  std::string repeated;
  repeated.reserve(bytes + text.size());
  while (repeated.size() < bytes) repeated += text;
  return repeated;
}

constexpr size_t k8MiB = size_t{8} << 20;
constexpr char kVanishing[] = "${QUILLO-SESSION-ID}";

void BM_IdentityRequestWithShape(benchmark::State& state,
                                 const std::string& claims,
                                 size_t private_data_size) {
  Dock().Push(claims, std::string(private_data_size, 'p'));
  for (auto _ : state) Dock().RequestIdentity();
}
BENCHMARK_CAPTURE(BM_IdentityRequestWithShape, one_vanishing_string_8MiB,
                  "{\"c\": \"" + Repeat(kVanishing, k8MiB) + "\"}", 16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IdentityRequestWithShape,
                  dollar_then_vanishing_string_8MiB,
                  "{\"c\": \"$" + Repeat(kVanishing, k8MiB) + "\"}", 16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IdentityRequestWithShape,
                  vanishing_then_private_data_8MiB,
                  "{\"c\": \"" + Repeat(kVanishing, k8MiB) +
                      "${QUILLO-PRIVATE-DATA}\"}",
                  size_t{1} << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IdentityRequestWithShape, one_name_8MiB,
                  "{\"" + Repeat("k", k8MiB) + "\": 1}", 16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IdentityRequestWithShape, lists_nested_190_deep_8MiB,
                  ListOf(Repeat("[", 190) + Repeat("]", 190), k8MiB), 16)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_IdentityRequestWithShape, texts_of_dollars_8MiB,
                  ListOf("\"" + Repeat("$", 2000) + "\"", k8MiB), 16)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_COMPARE(
    "identity request: one string of 8 MiB of placeholders that expand to "
    "nothing (against 2,000 prefixed strings)",
    "BM_IdentityRequestWithShape/one_vanishing_string_8MiB",
    "BM_IdentityRequest/private_data_16B", 3.0);
BENCHMARK_COMPARE(
    "identity request: the same after a \"$\" (against 2,000 prefixed "
    "strings)",
    "BM_IdentityRequestWithShape/dollar_then_vanishing_string_8MiB",
    "BM_IdentityRequest/private_data_16B", 3.0);
BENCHMARK_COMPARE(
    "identity request: the same, then 1 MiB of private data (against 2,000 "
    "prefixed strings)",
    "BM_IdentityRequestWithShape/vanishing_then_private_data_8MiB",
    "BM_IdentityRequest/private_data_16B", 3.0);
BENCHMARK_COMPARE(
    "identity request: one name of 8 MiB (against 2,000 prefixed strings)",
    "BM_IdentityRequestWithShape/one_name_8MiB",
    "BM_IdentityRequest/private_data_16B", 3.0);
BENCHMARK_COMPARE(
    "identity request: 8 MiB of lists nested 190 deep (against 2,000 prefixed "
    "strings)",
    "BM_IdentityRequestWithShape/lists_nested_190_deep_8MiB",
    "BM_IdentityRequest/private_data_16B", 3.0);

BENCHMARK_COMPARE(
    "identity request: 8 MiB of texts of 2,000 \"$\" (against 2,000 "
    "prefixed strings)",
    "BM_IdentityRequestWithShape/texts_of_dollars_8MiB",
    "BM_IdentityRequest/private_data_16B", 3.0);

BENCHMARK_COMPARE(
    "identity request: 8 MiB of empty strings (against 2,000 prefixed "
    "strings)",
    "BM_IdentityRequestWithTemplate/empty_strings_8MiB",
    "BM_IdentityRequest/private_data_16B", 3.0);
BENCHMARK_COMPARE(
    "identity request: 8 MiB of placeholders that expand to nothing (against "
    "2,000 prefixed strings)",
    "BM_IdentityRequestWithTemplate/vanishing_placeholders_8MiB",
    "BM_IdentityRequest/private_data_16B", 3.0);

BENCHMARK_COMPARE(
    "identity request: 2,000 prefixed strings, 1 MiB of private data none "
    "names (against 16 bytes)",
    "BM_IdentityRequest/private_data_1MiB",
    "BM_IdentityRequest/private_data_16B", 1.5);

}  // namespace
}  // namespace ondrel
