/*
 * Prepares a throwaway device for benchmarks and measures a running program. EnterBenchmarkSandbox
 * has to succeed first, because ResetDevice then wipes and reseeds absolute paths such as /data.
 * ReadProcessFigures stands apart from both and only reads /proc for the given process.
 */
#include "testing/dock_session/benchmark_sandbox.h"

#include <dirent.h>
#include <stdlib.h>

#include <vector>

#include "base/check.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "testing/dock_session/device_seed.h"
#include "testing/dock_session/sandbox.h"

namespace ondrel::dock_session {
namespace {

// The number after |key| in /proc's status text ("VmRSS:\t  1234 kB").
std::optional<int64_t> StatusNumber(const std::string& status,
                                    const std::string& key) {
  // "VmRSS:\t  1234 kB" splits into "VmRSS:", "1234" and "kB"; the second word is the number and
  // the unit is ignored.
  for (const std::string& line : base::SplitString(
           status, "\n", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
    if (!base::StartsWith(line, key)) continue;
    const std::vector<std::string> words = base::SplitString(
        line, " \t", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
    int64_t number = 0;
    if (words.size() >= 2 && base::StringToInt64(words[1], &number))
      return number;
  }
  return std::nullopt;
}

}  // namespace

bool EnterBenchmarkSandbox(const base::FilePath& scratch,
                           std::string* why_not) {
  // Emptied before the sandbox exists: inside it, the directory holds the
  // sandbox's root, which shows the whole machine.
  CHECK(base::DeletePathRecursively(scratch) && base::CreateDirectory(scratch))
      << "cannot make " << scratch;
  // An empty reason is filled in, so a false return comes with some text to show.
  if (!EnterSandbox(scratch, why_not)) {
    if (why_not->empty()) *why_not = "unknown";
    return false;
  }
  setenv("PROPERTY_STANDIN_DIR", "/data/property", 1);
  return true;
}

// Deletes the contents of the partitions but keeps the two directories themselves. Outside the
// sandbox these paths would be the machine's own.
void ResetDevice(const base::FilePath& build_dir) {
  for (const char* partition : {"/data", "/cache"}) {
    base::FileEnumerator entries(
        base::FilePath(partition), false,
        base::FileEnumerator::FILES | base::FileEnumerator::DIRECTORIES);
    for (base::FilePath entry = entries.Next(); !entry.empty();
         entry = entries.Next()) {
      CHECK(base::DeletePathRecursively(entry));
    }
  }
  std::string error;
  CHECK(SeedDevice(build_dir, &error)) << error;
}

std::optional<ProcessFigures> ReadProcessFigures(pid_t pid) {
  const base::FilePath proc("/proc/" + base::NumberToString(pid));
  std::string status;
  if (!base::ReadFileToString(proc.Append("status"), &status))
    return std::nullopt;
  const std::optional<int64_t> resident_kib = StatusNumber(status, "VmRSS:");
  const std::optional<int64_t> threads = StatusNumber(status, "Threads:");
  // A zombie still has a status file but no VmRSS line, so it counts as gone.
  if (!resident_kib || !threads) return std::nullopt;
  ProcessFigures figures;
  // The kernel's "kB" is 1024 bytes: 1234 kB gives 1263616.
  figures.resident_bytes = *resident_kib * 1024;
  figures.threads = static_cast<int>(*threads);
  DIR* descriptors = opendir(proc.Append("fd").value().c_str());
  if (!descriptors) return std::nullopt;
  while (const dirent* entry = readdir(descriptors)) {
    // Skips "." and ".."; the other names are descriptor numbers. If |pid| is the calling process,
    // the descriptor opened here is counted as well.
    if (entry->d_name[0] != '.') ++figures.open_descriptors;
  }
  closedir(descriptors);
  return figures;
}

}  // namespace ondrel::dock_session
