// Verifying and installing a 40 MiB package of 2,000 files, beside what
// `unzip -q` of the same archive plus `sha256sum` of it take on the same
// machine in the same run. The installer should stay within 1.2 times their
// sum ("ratio").

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "tools/installer/installer.h"
#include "tools/installer/installer_log.h"
#include "tools/installer/test/test_package.h"
#include "tools/installer/test/test_util.h"
#include "testing/benchmark_compare.h"

namespace installer {
namespace {

// Times the installer in-process against two external commands on the same archive and reports
// both, with their quotient, as counters. The package is built once from generated files; each
// iteration then gets an empty root and a fresh link to the package. Set-up stays outside both the
// framework's timer and the separate clock that feeds the counters.
constexpr int kFiles = 2000;
// Integer division gives 20971 bytes per file, so the total is 1040 bytes short of 40 MiB.
constexpr size_t kFileSize = 40 * 1024 * 1024 / kFiles;

// Text-like content: compresses roughly as programs and data files do.
std::string FileContent(int index) {
  std::string content;
  content.reserve(kFileSize);
  // The index seeds the generator, so files differ from one another but are the same in every run.
  uint32_t state = 2166136261u ^ static_cast<uint32_t>(index);
  while (content.size() < kFileSize) {
    state = state * 1664525u + 1013904223u;
    // The shift leaves 12 bits, so the words run from "word0" to "word4095" and repeat often
    // enough to compress.
    content += "word" + std::to_string(state >> 20) + ' ';
    // True for 8 of 256 low-byte values, about one line break per 32 words.
    if ((state & 0xff) < 8) content.push_back('\n');
  }
  // The loop can overshoot by part of a word; this trims it to the exact size.
  content.resize(kFileSize);
  return content;
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// These strings must match the registered name, including the iteration count, and the counter
// names set below. Changing Iterations(3) means changing them too.
BENCHMARK_COMPARE("verify and install a 40 MiB package",
                  "BM_VerifyAndInstall/iterations:3@install_s",
                  "BM_VerifyAndInstall/iterations:3@unzip_sha256sum_s", 1.2);

void BM_VerifyAndInstall(benchmark::State& state) {
  TempDir dir;
  std::vector<PackageItem> items;
  for (int i = 0; i < kFiles; ++i) {
    // Spreads the files over 40 directories of 50 each; index 41 becomes "dir1/file41".
    items.push_back(PackageItem::File(
        "dir" + std::to_string(i % 40) + "/file" + std::to_string(i),
        FileContent(i)));
  }
  std::string master = dir.Path("master.zip");
  WriteFile(master, SignedPackage(1, items));
  items.clear();
  std::string package = dir.Path("package.zip");
  std::string root = dir.Path("root");
  std::string key = TestPublicKey("a");

  // The reference: best of three runs of unzip plus sha256sum.
  double reference = 1e9;
  for (int i = 0; i < 3; ++i) {
    // unzip asks before overwriting existing files, so the old output must go first, outside the
    // timed part.
    std::filesystem::remove_all(dir.Path("unzipped"));
    std::string command = "unzip -q " + master + " -d " + dir.Path("unzipped") +
                          " && sha256sum " + master + " > /dev/null";
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("unzip or sha256sum failed");
      return;
    }
    reference = std::min(reference, Seconds(start));
  }

  double total = 0;
  std::string out, err;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(root);
    std::filesystem::create_directory(root);
    unlink(package.c_str());
    // A successful installation unlinks its package. A hard link gives it a name to remove while
    // the master and its data remain.
    link(master.c_str(), package.c_str());
    std::vector<std::string> args{"quillo_installer",
                                  "--package",
                                  package,
                                  "--quillo-root",
                                  root,
                                  "--key",
                                  key};
    std::vector<char*> argv;
    // The pointers refer into the strings of args, which must not change until the run is over.
    // The closing null is not counted in argc.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    out.clear();
    err.clear();
    // Keeps log output off the terminal during the timed run; the strings are emptied beforehand
    // so that they do not grow across iterations.
    CaptureOutputForTesting(&out, &err);
    state.ResumeTiming();

    auto start = std::chrono::steady_clock::now();
    int status = RunInstaller(static_cast<int>(args.size()), argv.data());
    total += Seconds(start);

    state.PauseTiming();
    CaptureOutputForTesting(nullptr, nullptr);
    if (status != 0) {
      state.SkipWithError("installation failed");
      break;
    }
    state.ResumeTiming();
  }
  double install = total / static_cast<double>(state.iterations());
  state.counters["install_s"] = install;
  state.counters["unzip_sha256sum_s"] = reference;
  state.counters["ratio"] = install / reference;
}
BENCHMARK(BM_VerifyAndInstall)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace installer
