// One durable atomic replacement of a 100 KiB file (temporary file, write,
// fsync, rename, directory fsync).
#include <string>

#include "base/files/important_file_writer.h"
#include "base/test/scoped_temp_dir.h"
#include "benchmark/benchmark.h"

namespace base {
namespace {

void BM_WriteFileAtomically100KiB(benchmark::State& state) {
  ScopedTempDir dir;
  if (!dir.CreateUniqueTempDir()) {
    state.SkipWithError("no temporary directory");
    return;
  }
  const FilePath path = dir.GetPath().Append("prefs.json");
  const std::string data(100 * 1024, 'x');
  for (auto _ : state) {
    if (!ImportantFileWriter::WriteFileAtomically(path, data)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_WriteFileAtomically100KiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace base
