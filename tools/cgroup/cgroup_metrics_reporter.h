// The heart of cgroup-statsd: one entry per reported cgroup, sampled every
// second, one histogram sample per cgroup and minute, OOM events and CPU
// throttling as user actions, and the statistics on the control socket.

#ifndef TOOLS_CGROUP_CGROUP_METRICS_REPORTER_H_
#define TOOLS_CGROUP_CGROUP_METRICS_REPORTER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/files/file_descriptor_watcher_posix.h"
#include "base/files/file_path.h"
#include "base/files/scoped_file.h"
#include "base/memory/weak_ptr.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/time.h"
#include "platform/metrics/metrics_library.h"
#include "tools/cgroup/cgroup_cpu_events.h"
#include "tools/cgroup/cgroup_directory_watcher.h"
#include "tools/cgroup/cgroup_metrics_name_generator.h"
#include "tools/cgroup/control_socket.h"
#include "tools/cgroup/oom_event_monitor.h"
#include "tools/cgroup/rolling_window.h"
#include "tools/cgroup/time_window_stats.h"

namespace ondrel::cgroupstats {

// What one cgroup needs from one sample to the next. A percentage takes two counter readings, so
// the last one is kept here and the next sample is measured against it.
struct CpuReportingEntry {
  base::FilePath path;
  uint64_t previous_cpu_time = 0;
  std::string histogram_name;
  TimeWindowStats window_stats{"%"};
  // Sixty one-second samples make up the minute whose mean goes into the histogram.
  RollingWindow minute_window{60};
};

// The two windows hold different units: a cgroup using 100 MB counts as 100 in window_stats and as
// 102400 in minute_window.
struct MemoryReportingEntry {
  base::FilePath path;
  std::string histogram_name;
  TimeWindowStats window_stats{"MB"};
  RollingWindow minute_window{60};  // Kilobytes.
};

// The monitor delivers the events, and last_report limits the user actions to one round per cgroup
// and minute.
struct OomReportingEntry {
  OomEventMonitor monitor;
  base::TimeTicks last_report;
};

class CgroupMetricsReporter {
 public:
  // Reads the switch "verbose" ("v") from the process command line.
  CgroupMetricsReporter();
  CgroupMetricsReporter(const CgroupMetricsReporter&) = delete;
  CgroupMetricsReporter& operator=(const CgroupMetricsReporter&) = delete;
  ~CgroupMetricsReporter();

  // False only when CPU is enabled and the system time cannot be read.
  bool Init(bool cpu_enabled, bool memory_enabled);

  void StartCpuReporting(const base::FilePath& path);
  void StopCpuReporting(const base::FilePath& path);
  void StartMemoryReporting(const base::FilePath& path);
  void StopMemoryReporting(const base::FilePath& path);
  void StartCpuAndMemoryReporting(const base::FilePath& path);
  void StopCpuAndMemoryReporting(const base::FilePath& path);
  void StartCpuEventMonitoring(const base::FilePath& path);
  void StopCpuEventMonitoring(const base::FilePath& path);

  // The one-second and the one-minute cycle; each schedules its next run.
  void RecordAndReportMemCpuacctMetrics();
  void RecordAndReportCpuMetrics();

  // Returns a lone newline until some entry has a full minute of samples.
  std::string DumpAllStats() const;

  // Whether the CPU-accounting and memory hierarchies share one root;
  // looked up once per reporter.
  bool SameCpuAndMemoryRoot();

  base::scoped_refptr<base::SingleThreadTaskRunner> task_runner() const {
    return task_runner_;
  }
  // For callbacks that may run after the reporter is gone: the pointer turns null when
  // weak_factory_ is destroyed.
  base::WeakPtr<CgroupMetricsReporter> weak_self() const { return weak_self_; }

  // The key is the cgroup's path below the root, such as "sys/app"; the root itself has the empty
  // key.
  const std::map<std::string, CpuReportingEntry>& cpu_entries() const {
    return cpu_entries_;
  }
  const std::map<std::string, MemoryReportingEntry>& memory_entries() const {
    return memory_entries_;
  }
  const std::map<std::string, OomReportingEntry>& oom_entries() const {
    return oom_entries_;
  }
  // Holds cgroups with a CPU quota; a quota of -1 or 0 means no limit and keeps a cgroup out.
  const std::map<std::string, CgroupCpuEvents>& throttle_entries() const {
    return throttle_entries_;
  }

 private:
  void AddStaticCgroups();
  void MonitorOomEvents(const std::string& name, const base::FilePath& path);
  void ListAvailableMetrics();
  // The argument tells whether this run also closes a minute and sends the histograms.
  bool RecordCpuMetrics(bool report);
  void RecordMemoryMetrics(bool report);
  void CheckOomEvents();
  void CheckCpuThrottling();
  void PruneCpuReporting();
  void PruneMemoryReporting();
  void PruneCpuEventMonitoring();
  int SendCpuHistogram(const std::string& name, int sample);
  // The sample is in kilobytes, which keeps the upper bound of 2 GB (2097152) well inside an int.
  int SendMemoryHistogram(const std::string& name, int sample);
  int SendHistogram(const std::string& name, int sample, int min, int max,
                    int buckets);
  bool SendUserAction(const std::string& name);

  void StartControlSocket();
  void WatchControlSocket();
  void HandleControlRequest();
  void OnControlConnectionDone();

  base::scoped_refptr<base::SingleThreadTaskRunner> task_runner_;
  bool cpu_enabled_ = false;
  bool memory_enabled_ = false;
  bool verbose_ = false;
  // Empty until the first lookup, so that a remembered "false" differs from "not looked up yet".
  std::optional<bool> same_cpu_and_memory_root_;
  std::map<std::string, CpuReportingEntry> cpu_entries_;
  std::map<std::string, MemoryReportingEntry> memory_entries_;
  std::map<std::string, OomReportingEntry> oom_entries_;
  // Each OOM monitor keeps a descriptor: at most this many (OomWatchLimit).
  const size_t max_oom_watches_;
  std::map<std::string, CgroupCpuEvents> throttle_entries_;
  // The order of these three members matters: the watch is destroyed before the socket it watches
  // is closed, as FileDescriptorWatcher requires.
  base::ScopedFD control_socket_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> control_watch_;
  std::unique_ptr<ControlConnection> control_connection_;
  uint64_t last_system_time_ = 0;
  // The run at start-up is number 1, so the 60th run, which sends the minute's histograms, comes
  // 59 seconds after the start.
  uint32_t tick_ = 1;
  // Each delegate is declared before its watcher, so it is still alive while the watcher is being
  // destroyed.
  std::unique_ptr<CgroupDirectoryWatcher::Delegate> cpu_delegate_;
  std::unique_ptr<CgroupDirectoryWatcher> cpu_watcher_;
  std::unique_ptr<CgroupDirectoryWatcher::Delegate> memory_delegate_;
  std::unique_ptr<CgroupDirectoryWatcher> memory_watcher_;
  std::unique_ptr<CgroupDirectoryWatcher::Delegate> cpu_controller_delegate_;
  std::unique_ptr<CgroupDirectoryWatcher> cpu_controller_watcher_;
  std::unique_ptr<CgroupMetricsNameGenerator> name_generator_;
  std::set<base::FilePath> static_cpu_paths_;
  std::set<base::FilePath> static_memory_paths_;
  MetricsLibrary metrics_library_;
  base::WeakPtr<CgroupMetricsReporter> weak_self_;
  // Keep this member last: it is then destroyed first and invalidates the weak pointers while the
  // other members still exist.
  base::WeakPtrFactory<CgroupMetricsReporter> weak_factory_{this};
};

}  // namespace ondrel::cgroupstats

#endif  // TOOLS_CGROUP_CGROUP_METRICS_REPORTER_H_
