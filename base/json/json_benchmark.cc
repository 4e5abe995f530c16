// Reading and writing a 1 MiB preference-like document with base's JSON
// reader and writer, beside the same work done by RapidJSON (the parser
// under the reader) on its own DOM.
#include <string>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/values.h"
#include "benchmark/benchmark.h"
#include "rapidjson/document.h"
#include "rapidjson/stringbuffer.h"
#include "rapidjson/writer.h"
#include "testing/benchmark_compare.h"

namespace base {
namespace {

// Nested dictionaries of the kinds preferences hold: identifiers, counters,
// flags, decimal 64-bit numbers as strings, short lists and a few doubles.
std::string MakePreferenceDocument(size_t target_size) {
  Value::Dict root;
  for (int component = 0;; ++component) {
    Value::Dict section;
    for (int i = 0; i < 20; ++i) {
      Value::Dict entry;
      entry.Set("client_id", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
      entry.Set("launch_count", component * 100 + i);
      entry.Set("enabled", (i % 3) == 0);
      entry.Set("last_seen", std::to_string(13350000000000000LL + i));
      // Quarters are exact in binary, so the text stays short: i = 3 gives 0.75.
      entry.Set("ratio", 0.25 * i);
      Value::List channels;
      channels.Append("stable");
      // The quotes and the newline have to be escaped on writing and unescaped on reading, so
      // strings do not take just the plain path.
      channels.Append("beta \"quoted\"\n");
      entry.Set("channels", std::move(channels));
      section.Set("entry_" + std::to_string(i), std::move(entry));
    }
    root.Set("component_" + std::to_string(component), std::move(section));
    std::string json;
    // Measuring means writing out the whole tree, so it is done after every 16th component, first
    // at component 15. The result can therefore overshoot target_size by several sections.
    if (component % 16 == 15) {
      JSONWriter::Write(root, &json);
      if (json.size() >= target_size) {
        return json;
      }
    }
  }
}

const std::string& Document() {
  // Built on the first call and kept for the life of the process. Each benchmark calls this before
  // its timed loop, so building the document is not measured.
  static const std::string* const doc =
      new std::string(MakePreferenceDocument(1 << 20));
  return *doc;
}

// Benchmarks are named by string here, while BENCHMARK registers each under its function's name:
// renaming a function means changing its string too.
BENCHMARK_COMPARE("JSON read of 1 MiB", "BM_BaseRead", "BM_RapidJsonRead",
                  2.0);
BENCHMARK_COMPARE("JSON write of 1 MiB", "BM_BaseWrite", "BM_RapidJsonWrite",
                  0);

void BM_BaseRead(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    // Declared inside the loop, so freeing the tree is timed along with building it, just as for
    // parsed in BM_RapidJsonRead.
    std::optional<Value> value = JSONReader::Read(doc);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_BaseRead);

void BM_RapidJsonRead(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    rapidjson::Document parsed;
    // A plain Parse would neither check the encoding nor round doubles exactly. Base's reader does
    // both, so the flags keep the two workloads alike.
    parsed.Parse<rapidjson::kParseValidateEncodingFlag |
                 rapidjson::kParseFullPrecisionFlag>(doc.data(), doc.size());
    benchmark::DoNotOptimize(parsed.HasParseError());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RapidJsonRead);

void BM_BaseWrite(benchmark::State& state) {
  const std::string& doc = Document();
  // Parsed once ahead of the loop, which leaves writing as the measured work.
  Value value = *JSONReader::Read(doc);
  for (auto _ : state) {
    std::string json;
    JSONWriter::Write(value, &json);
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_BaseWrite);

void BM_RapidJsonWrite(benchmark::State& state) {
  const std::string& doc = Document();
  rapidjson::Document parsed;
  parsed.Parse(doc.data(), doc.size());
  for (auto _ : state) {
    // A fresh buffer each turn makes its growth part of the cost, like the empty string in
    // BM_BaseWrite.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    parsed.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  // Both write benchmarks count the size of doc rather than of their own output, so their byte
  // rates compare directly even if the writers spell a value differently.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_RapidJsonWrite);

}  // namespace
}  // namespace base
