/*
 * Plays a crash by leaving a dump file, a copy of it for later comparison, and an entry in the
 * dump directory's list. WriteCrashDump generates the bytes, writes both files, and only then has
 * EntryWriter append the entry while the directory is locked.
 */
#include "testing/dock_session/crash_writer.h"

#include <utility>

#include "base/files/file_util.h"
#include "base/time/time.h"
#include "crash/linux/crash_build_info.h"
#include "crash/linux/synchronized_minidump_manager.h"

namespace ondrel::dock_session {
namespace {

// Adds one entry under the directory's lock.
class EntryWriter : public SynchronizedMinidumpManager {
 public:
  EntryWriter(const base::FilePath& dump_dir, DumpInfo entry)
      : SynchronizedMinidumpManager(dump_dir), entry_(std::move(entry)) {}

  bool Write() { return RunLocked(); }

 private:
  bool DoWork() override { return AppendDump(entry_); }

  const DumpInfo entry_;
};

// Hashes |name| into a 32-bit state, then steps the state once per byte and keeps its top eight
// bits. Unsigned arithmetic wraps, so the same name and size give the same bytes in every run.
std::string Pattern(const std::string& name, size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 2166136261u;
  for (char c : name) state = (state ^ static_cast<uint8_t>(c)) * 16777619u;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace

bool WriteCrashDump(const base::FilePath& dump_dir, const std::string& name,
                    size_t size, const base::FilePath& copy,
                    std::string* error) {
  const std::string bytes = Pattern(name, size);
  const base::FilePath dump = dump_dir.Append(name + ".dmp");
  // The dump is on disk before it is listed, so the new entry does not point at a missing file.
  if (!base::CreateDirectory(dump_dir) || !base::WriteFile(dump, bytes) ||
      !base::CreateDirectory(copy.DirName()) || !base::WriteFile(copy, bytes)) {
    *error = "cannot write the dump " + dump.value() + " or its copy";
    return false;
  }
  MinidumpParams params;
  params.release_version = kCrashReleaseVersion;
  params.build_number = kCrashBuildNumber;
  params.exec_name = name;
  EntryWriter writer(dump_dir, DumpInfo(dump.value(), "", base::Time::Now(),
                                        std::move(params)));
  // If listing fails, the dump and its copy stay on disk.
  if (!writer.Write()) {
    *error = "cannot list " + dump.value() + " in the dump directory";
    return false;
  }
  return true;
}

}  // namespace ondrel::dock_session
