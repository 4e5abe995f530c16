// Loading and committing a 64 KiB preference file, beside a plain JSON
// parse and a plain atomic write of the same bytes.
#include <string>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/important_file_writer.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/memory/scoped_refptr.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/task/single_thread_task_executor.h"
#include "base/test/scoped_temp_dir.h"
#include "base/values.h"
#include "benchmark/benchmark.h"
#include "components/prefs/json_pref_store.h"
#include "testing/benchmark_compare.h"

namespace {

constexpr size_t kFileSize = 64 * 1024;

// Created on first use and kept for the whole process, so all benchmarks share one executor. The
// RunLoop in the commit benchmark depends on it too.
base::SingleThreadTaskExecutor& Executor() {
  static base::SingleThreadTaskExecutor* executor =
      new base::SingleThreadTaskExecutor();
  return *executor;
}

// Nested groups of string members, like the daemon's file, until the
// compact text reaches 64 KiB.
std::string MakePrefsText() {
  base::Value::Dict prefs;
  std::string text;
  for (int i = 0; text.size() < kFileSize; ++i) {
    // Entries are spread over 32 groups: i = 33 gives "group_1.key_33" with 40 times the letter
    // "h", as 33 % 26 is 7.
    prefs.SetByDottedPath("group_" + base::NumberToString(i % 32) + ".key_" +
                              base::NumberToString(i),
                          "value-" + std::string(40, 'a' + i % 26));
    // Serializing the whole dictionary is costly, so the size is refreshed just once in 64
    // entries. The text may therefore pass 64 KiB by up to 64 entries, a few KiB.
    if (i % 64 == 0) base::JSONWriter::Write(prefs, &text);
  }
  base::JSONWriter::Write(prefs, &text);
  return text;
}

struct Fixture {
  Fixture() {
    CHECK(temp_dir.CreateUniqueTempDir());
    path = temp_dir.GetPath().Append(".yarnet.conf");
    text = MakePrefsText();
    CHECK(base::WriteFile(path, text));
  }
  base::ScopedTempDir temp_dir;
  base::FilePath path;
  std::string text;
};

Fixture& GetFixture() {
  static Fixture* fixture = new Fixture();
  return *fixture;
}

// The strings repeat the names of benchmark functions below, so renaming one means changing it
// here as well.
BENCHMARK_COMPARE("load a 64 KiB preference file", "BM_JsonPrefStoreLoad",
                  "BM_JsonReaderParse", 0);
BENCHMARK_COMPARE("commit a 64 KiB preference file", "BM_JsonPrefStoreCommit",
                  "BM_AtomicWriteSameBytes", 0);

void BM_JsonPrefStoreLoad(benchmark::State& state) {
  Fixture& f = GetFixture();
  for (auto _ : state) {
    // A new store per iteration makes each one start from an empty dictionary; its destruction is
    // part of the measured time.
    auto store =
        base::MakeRefCounted<JsonPrefStore>(f.path, Executor().task_runner());
    CHECK_EQ(kReadOk, store->ReadPrefs());
  }
  state.SetBytesProcessed(state.iterations() * f.text.size());
}
BENCHMARK(BM_JsonPrefStoreLoad);

void BM_JsonReaderParse(benchmark::State& state) {
  Fixture& f = GetFixture();
  for (auto _ : state) {
    std::string text;
    // The file is read inside the loop because ReadPrefs does so as well, which leaves the store's
    // own work as the difference.
    CHECK(base::ReadFileToString(f.path, &text));
    benchmark::DoNotOptimize(base::JSONReader::Read(text));
  }
  state.SetBytesProcessed(state.iterations() * f.text.size());
}
BENCHMARK(BM_JsonReaderParse);

void BM_JsonPrefStoreCommit(benchmark::State& state) {
  Fixture& f = GetFixture();
  auto store =
      base::MakeRefCounted<JsonPrefStore>(f.path, Executor().task_runner());
  CHECK_EQ(kReadOk, store->ReadPrefs());
  int counter = 0;
  for (auto _ : state) {
    // Counting up makes the value differ from the previous iteration's; an equal one would
    // schedule no write.
    store->SetValue("bench.counter", base::Value(++counter), 0);
    base::RunLoop run_loop;
    // The quit closure is the reply, which runs behind the write, so an iteration lasts until the
    // file is written.
    store->CommitPendingWrite(run_loop.QuitClosure());
    run_loop.Run();
  }
  state.SetBytesProcessed(state.iterations() * f.text.size());
}
BENCHMARK(BM_JsonPrefStoreCommit);

void BM_AtomicWriteSameBytes(benchmark::State& state) {
  Fixture& f = GetFixture();
  for (auto _ : state) {
    // Writes ready-made text, so the comparison shows what serializing and task posting add.
    CHECK(base::ImportantFileWriter::WriteFileAtomically(f.path, f.text));
  }
  state.SetBytesProcessed(state.iterations() * f.text.size());
}
BENCHMARK(BM_AtomicWriteSameBytes);

}  // namespace
