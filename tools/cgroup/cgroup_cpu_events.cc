/*
 * Reads a cgroup's throttling counter from its cpu.stat file and remembers the last value, so that
 * Update() can tell whether it moved.
 */
#include "tools/cgroup/cgroup_cpu_events.h"

#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "platform/cgroup/cgroup.h"

namespace ondrel::cgroupstats {
namespace {
constexpr size_t kMaxCpuStatSize = 64 * 1024;
}  // namespace

bool CgroupCpuEvents::ReadThrottledCount(const std::string& cgroup_name,
                                         uint64_t* count) {
  const base::FilePath file = cgroup::paths::GetCpuControllerPath()
                                  .Append(cgroup_name)
                                  .Append("cpu.stat");
  std::string text;
  // Also fails for a file over the size limit, not just an unreadable one.
  if (!base::ReadFileToStringWithMaxSize(file, &text, kMaxCpuStatSize)) {
    LOG(WARNING) << "Failed to read " << file.value();
    return false;
  }
  if (text.empty()) {
    LOG(WARNING) << "Empty " << file.value();
    return false;
  }
  base::StringPairs pairs;
  if (!base::SplitStringIntoKeyValuePairs(text, ' ', '\n', &pairs))
    return false;
  for (const auto& [key, value] : pairs) {
    // The first match decides; a value that is not a number makes the read fail.
    if (key == "nr_throttled") return base::StringToUint64(value, count);
  }
  return true;
}

bool CgroupCpuEvents::Update(const std::string& cgroup_name, bool* changed) {
  // Stays 0 if the file has no such key. With 5 stored and 7 read, *changed becomes true and 7 is
  // stored; a failed read alters neither.
  uint64_t count = 0;
  if (!ReadThrottledCount(cgroup_name, &count)) return false;
  *changed = count != count_;
  count_ = count;
  return true;
}

}  // namespace ondrel::cgroupstats
