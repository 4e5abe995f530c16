// Out-of-memory notifications of one memory cgroup, through an eventfd
// registered in the cgroup's "cgroup.event_control".

#ifndef TOOLS_CGROUP_OOM_EVENT_MONITOR_H_
#define TOOLS_CGROUP_OOM_EVENT_MONITOR_H_

#include <string>

#include "base/files/scoped_file.h"

namespace ondrel::cgroupstats {

class OomEventMonitor {
 public:
  OomEventMonitor();
  OomEventMonitor(OomEventMonitor&&);
  OomEventMonitor& operator=(OomEventMonitor&&);
  ~OomEventMonitor();

  // Registers for the OOM events of the memory cgroup |cgroup_name|. Only
  // the eventfd stays open: once the event is registered the kernel holds
  // what it needs of "memory.oom_control".
  bool Init(const std::string& cgroup_name);
  // Non-blocking: *fired tells whether at least one event came since the
  // last read. A read error closes the monitor for good.
  bool ReadEvent(bool* fired);
  void Reset();

 private:
  base::ScopedFD event_fd_;
};

}  // namespace ondrel::cgroupstats

#endif  // TOOLS_CGROUP_OOM_EVENT_MONITOR_H_
