// dump_directory_contender DIR TAG COUNT: adds COUNT entries whose dump
// paths are TAG.0, TAG.1, ... to the lock file of DIR, taking the
// directory's lock once for each, as another crash writer would.

#include <cstdlib>
#include <string>

#include "base/strings/string_number_conversions.h"
#include "base/time/time.h"
#include "crash/linux/synchronized_minidump_manager.h"

namespace ondrel {
namespace {

class Appender : public SynchronizedMinidumpManager {
 public:
  explicit Appender(const base::FilePath& dir)
      : SynchronizedMinidumpManager(dir) {}

  bool Append(const std::string& dump) {
    dump_ = dump;
    return RunLocked();
  }

 private:
  bool DoWork() override {
    MinidumpParams params;
    params.release_version = "1";
    params.build_number = "2";
    return AppendDump(DumpInfo(dump_, "", base::Time::Now(), params));
  }

  std::string dump_;
};

}  // namespace
}  // namespace ondrel

int main(int argc, char** argv) {
  int count = 0;
  if (argc != 4 || !base::StringToInt(argv[3], &count)) return 2;
  ondrel::Appender appender{base::FilePath(argv[1])};
  for (int i = 0; i < count; ++i) {
    if (!appender.Append(std::string(argv[2]) + "." + base::NumberToString(i)))
      return 1;
  }
  return 0;
}
