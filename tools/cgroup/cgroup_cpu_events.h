// The throttling counter ("nr_throttled" of "cpu.stat") of one CPU-limited
// cgroup.

#ifndef TOOLS_CGROUP_CGROUP_CPU_EVENTS_H_
#define TOOLS_CGROUP_CGROUP_CPU_EVENTS_H_

#include <cstdint>
#include <string>

namespace ondrel::cgroupstats {

class CgroupCpuEvents {
 public:
  // A "cpu.stat" without "nr_throttled" leaves *count untouched and is true.
  static bool ReadThrottledCount(const std::string& cgroup_name,
                                 uint64_t* count);
  // Reads the counter; *changed tells whether it moved since the last read.
  bool Update(const std::string& cgroup_name, bool* changed);

  uint64_t count() const { return count_; }
  void set_count(uint64_t count) { count_ = count; }

 private:
  uint64_t count_ = 0;
};

}  // namespace ondrel::cgroupstats

#endif  // TOOLS_CGROUP_CGROUP_CPU_EVENTS_H_
