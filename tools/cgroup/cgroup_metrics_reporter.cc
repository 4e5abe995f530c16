/*
 * Samples the CPU time and memory use of cgroups, sends them as histograms, and sends OOM and
 * throttling events as user actions. Directory watchers feed it: their delegates post start and
 * stop calls to the reporter's thread, which add and erase entries in maps keyed by cgroup name.
 * Two tasks that repost themselves walk these maps, one every second for CPU, memory and OOM, the
 * other every minute for throttling, and both drop cgroups that lost their processes. A control
 * socket serves statistics from the same entries to one client at a time. The maps are used on
 * that one thread and carry no lock.
 */
#include "tools/cgroup/cgroup_metrics_reporter.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "platform/cgroup/cgroup.h"
#include "tools/cgroup/cpu_percentage.h"
#include "tools/cgroup/oom_watch_limit.h"

namespace ondrel::cgroupstats {
namespace {

// Reported from start-up whether or not they hold processes; "" is the root.
constexpr const char* kStaticCgroups[] = {"", "quillo"};

// Upper bounds of the histograms; the Send*Histogram() methods reject samples above them instead
// of clamping.
constexpr int kCpuHistogramMax = 100;
constexpr int kMemoryHistogramMax = 2097152;  // 2 GiB in kilobytes.
constexpr int kHistogramBuckets = 50;
// Sent both for a CPU counter that went backwards and for a CPU sample outside the histogram's
// range.
constexpr char kIncorrectCpuValue[] = "Dovrel.Cgroup.IncorrectCpuValue";
constexpr char kIncorrectMemoryValue[] = "Dovrel.Cgroup.IncorrectMemoryValue";
constexpr char kAnyOom[] = "Dovrel.Cgroup.Any.Oom";
// Applies to each cgroup by itself, as the time of the last report is kept in its entry.
constexpr base::TimeDelta kOomReportInterval = base::Seconds(60);

using StartStop = void (CgroupMetricsReporter::*)(const base::FilePath&);

// Each call is posted, so the work runs later on the reporter's thread and
// is dropped once the reporter is gone.
class PostingDelegate : public CgroupDirectoryWatcher::Delegate {
 public:
  PostingDelegate(CgroupMetricsReporter* reporter, StartStop added,
                  StartStop removed)
      : reporter_(reporter), added_(added), removed_(removed) {}

  void OnDirectoryAdded(const base::FilePath& path) override {
    Post("OnDirectoryAdded", added_, path);
  }
  void OnDirectoryRemoved(const base::FilePath& path) override {
    Post("OnDirectoryRemoved", removed_, path);
  }

 private:
  // |where| puts the name of the calling method into the task's location, since additions and
  // removals share this one posting line.
  void Post(const char* where, StartStop operation,
            const base::FilePath& path) {
    reporter_->task_runner()->PostTask(
        FROM_HERE_WITH_EXPLICIT_FUNCTION(where),
        base::BindOnce(operation, reporter_->weak_self(), path));
  }

  CgroupMetricsReporter* const reporter_;
  const StartStop added_;
  const StartStop removed_;
};

// The cgroups of |entries| that hold no process any more, but for the
// |static_paths|, which are reported all the same.
template <typename Entry>
std::vector<base::FilePath> PathsWithoutProcesses(
    const std::map<std::string, Entry>& entries,
    const std::set<base::FilePath>& static_paths) {
  // Paths are copied out because the callers erase entries while going through the result, which
  // would invalidate both a map iterator and a reference into an entry.
  std::vector<base::FilePath> paths;
  for (const auto& [name, entry] : entries) {
    if (!static_paths.contains(entry.path) &&
        !cgroup::CgroupHasProcesses(entry.path)) {
      paths.push_back(entry.path);
    }
  }
  return paths;
}

void AppendBlock(std::ostringstream& out, const std::string& name,
                 const char* kind, const TimeWindowStats& stats) {
  std::string text = stats.ToString();
  // A cgroup with no statistics to show gets no heading either.
  if (text.empty()) return;
  // The title is padded with dashes to 20 characters: " quillo CPU " has 12, so 8 are added,
  // between the 9 on either side. The fill character stays set on a stream, unlike the width, so
  // it is put back to a space.
  out << "---------" << std::left << std::setfill('-') << std::setw(20)
      << (" " + name + " " + kind + " ") << std::setfill(' ') << "---------\n"
      << text << "\n";
}

}  // namespace

CgroupMetricsReporter::CgroupMetricsReporter()
    : task_runner_(base::SingleThreadTaskRunner::GetCurrentDefault()),
      max_oom_watches_(OomWatchLimitOfThisProcess()),
      name_generator_(std::make_unique<CgroupMetricsNameGenerator>()) {
  metrics_library_.Init();
  const base::CommandLine& command_line =
      base::CommandLine::ForCurrentProcessOrEmpty();
  verbose_ = command_line.HasSwitch("verbose") || command_line.HasSwitch("v");
  // Kept for the posted tasks and callbacks, which turn into no-ops once the reporter is
  // destroyed.
  weak_self_ = weak_factory_.GetWeakPtr();
}

CgroupMetricsReporter::~CgroupMetricsReporter() = default;

bool CgroupMetricsReporter::SameCpuAndMemoryRoot() {
  // Worked out once and cached, so the answer stays the same for the reporter's lifetime.
  if (!same_cpu_and_memory_root_) {
    same_cpu_and_memory_root_ = cgroup::paths::GetCpuReportingPath() ==
                                cgroup::paths::GetMemReportingPath();
  }
  return *same_cpu_and_memory_root_;
}

bool CgroupMetricsReporter::Init(bool cpu_enabled, bool memory_enabled) {
  cpu_enabled_ = cpu_enabled;
  memory_enabled_ = memory_enabled;
  uint64_t cpus = 0;  // Not needed here.
  // Gives the first CPU sample a start time to measure from. This is the one failure that makes
  // Init() return false, and it comes before anything is started.
  if (cpu_enabled_ &&
      !cgroup::GetSystemTimeSinceBoot(&last_system_time_, &cpus)) {
    LOG(ERROR) << "Failed to determine system time";
    return false;
  }
  AddStaticCgroups();

  // With one root for both, each cgroup found there starts both reports.
  const bool same_root = SameCpuAndMemoryRoot();
  // The delegate is created before its watcher, which keeps a plain pointer to it. The two Start
  // and Stop methods check their own enabled flags, so a shared root still honours each switch.
  cpu_delegate_ = std::make_unique<PostingDelegate>(
      this,
      same_root ? &CgroupMetricsReporter::StartCpuAndMemoryReporting
                : &CgroupMetricsReporter::StartCpuReporting,
      same_root ? &CgroupMetricsReporter::StopCpuAndMemoryReporting
                : &CgroupMetricsReporter::StopCpuReporting);
  cpu_watcher_ = std::make_unique<CgroupDirectoryWatcher>(
      cpu_delegate_.get(), cgroup::paths::GetCpuReportingPath());
  cpu_watcher_->Start();
  if (!same_root) {
    memory_delegate_ = std::make_unique<PostingDelegate>(
        this, &CgroupMetricsReporter::StartMemoryReporting,
        &CgroupMetricsReporter::StopMemoryReporting);
    memory_watcher_ = std::make_unique<CgroupDirectoryWatcher>(
        memory_delegate_.get(), cgroup::paths::GetMemReportingPath());
    memory_watcher_->Start();
  }
  // Throttling is watched whatever the two flags say, as they govern only the CPU load and memory
  // reports.
  cpu_controller_delegate_ = std::make_unique<PostingDelegate>(
      this, &CgroupMetricsReporter::StartCpuEventMonitoring,
      &CgroupMetricsReporter::StopCpuEventMonitoring);
  cpu_controller_watcher_ = std::make_unique<CgroupDirectoryWatcher>(
      cpu_controller_delegate_.get(), cgroup::paths::GetCpuControllerPath());
  cpu_controller_watcher_->Start();

  if (verbose_) ListAvailableMetrics();
  // Both calls do a first pass right here and then repost themselves, so each must be called just
  // once. Cgroups found by the watchers arrive through posted tasks, so this first pass sees only
  // the static ones.
  RecordAndReportMemCpuacctMetrics();
  RecordAndReportCpuMetrics();
  StartControlSocket();
  return true;
}

void CgroupMetricsReporter::AddStaticCgroups() {
  for (const char* name : kStaticCgroups) {
    // Paths are remembered even if the directory does not exist yet. Should the watcher find it
    // later, the pruning will still treat it as static.
    static_cpu_paths_.insert(cgroup::paths::GetCpuReportingPath().Append(name));
    static_memory_paths_.insert(
        cgroup::paths::GetMemReportingPath().Append(name));
  }
  for (const base::FilePath& path : static_cpu_paths_) {
    // Only directories present now get an entry here; the others depend on the watcher.
    if (base::PathExists(path)) StartCpuReporting(path);
  }
  for (const base::FilePath& path : static_memory_paths_) {
    if (base::PathExists(path)) StartMemoryReporting(path);
  }
}

void CgroupMetricsReporter::ListAvailableMetrics() {
  printf("Available Cgroup Metrics ::\n");
  std::map<std::string, base::FilePath> cgroups;
  cgroup::DiscoverCgroups(cgroup::paths::GetCpuReportingPath(), &cgroups);
  for (const auto& [name, path] : cgroups)
    printf("    %s\n", name_generator_->GetMetricName(name, kHistCpu).c_str());
  cgroups.clear();
  cgroup::DiscoverCgroups(cgroup::paths::GetMemReportingPath(), &cgroups);
  for (const auto& [name, path] : cgroups) {
    printf("    %s\n",
           name_generator_->GetMetricName(name, kHistMemKB).c_str());
    printf("    %s\n", name_generator_->GetMetricName(name, kOom).c_str());
  }
  cgroups.clear();
  cgroup::DiscoverCgroups(cgroup::paths::GetCpuControllerPath(), &cgroups);
  for (const auto& [name, path] : cgroups) {
    printf("    %s\n",
           name_generator_->GetMetricName(name, kCpuThrottle).c_str());
  }
  // The process goes on running after this, and a redirected stdout would otherwise hold the list
  // back in its buffer.
  fflush(stdout);
}

void CgroupMetricsReporter::StartCpuReporting(const base::FilePath& path) {
  std::string name;
  if (!cgroup::GetCgroupName(cgroup::paths::GetCpuReportingPath(), path,
                             &name) ||
      !cpu_enabled_) {
    return;
  }
  LOG(INFO) << "Starting cpu reporting for cgroup " << path.value();
  // A static cgroup started at Init() comes through here again when the watcher reports it. The
  // existing entry is then reused and keeps its collected samples; only the CPU baseline is read
  // anew.
  CpuReportingEntry& entry = cpu_entries_[name];
  entry.path = path;
  entry.histogram_name = name_generator_->GetMetricName(name, kHistCpu);
  if (!cgroup::ReadCgroupCpuTime(path, &entry.previous_cpu_time))
    LOG(WARNING) << "Failed to read cgroup cpu time";
}

void CgroupMetricsReporter::StartMemoryReporting(const base::FilePath& path) {
  std::string name;
  if (!cgroup::GetCgroupName(cgroup::paths::GetMemReportingPath(), path,
                             &name) ||
      !memory_enabled_) {
    return;
  }
  LOG(INFO) << "Starting memory reporting for cgroup " << path.value();
  MemoryReportingEntry& entry = memory_entries_[name];
  entry.path = path;
  entry.histogram_name = name_generator_->GetMetricName(name, kHistMemKB);
  // OOM events are followed only where a memory limit is set at the moment reporting starts.
  if (cgroup::GroupHasValidMemoryLimit(path)) MonitorOomEvents(name, path);
}

void CgroupMetricsReporter::MonitorOomEvents(const std::string& name,
                                             const base::FilePath& path) {
  // A name that already has a monitor passes even at the limit, because replacing its monitor adds
  // no entry. With a limit of 2 and two entries, a third name is turned away but either of the two
  // may register again.
  if (!oom_entries_.contains(name) &&
      oom_entries_.size() >= max_oom_watches_) {
    LOG(WARNING) << "Not monitoring OOM events on " << path.value()
                 << ": already monitoring " << max_oom_watches_
                 << " cgroups, the most allowed";
    return;
  }
  LOG(INFO) << "Monitoring OOM events on " << path.value();
  // A registration that fails takes no watch; one already made for the
  // name keeps its monitor.
  OomEventMonitor monitor;
  if (!monitor.Init(name)) {
    LOG(WARNING) << "Failed to monitor OOM events on " << path.value();
    return;
  }
  oom_entries_[name].monitor = std::move(monitor);
}

void CgroupMetricsReporter::StopCpuReporting(const base::FilePath& path) {
  std::string name;
  if (!cgroup::GetCgroupName(cgroup::paths::GetCpuReportingPath(), path,
                             &name)) {
    LOG(WARNING) << "Could not find cgroup for path " << path.value();
    return;
  }
  // Erasing a name that is not there does nothing, so it does not matter if both the watcher and
  // the pruning stop the same cgroup.
  cpu_entries_.erase(name);
  LOG(INFO) << "Stopped cpu reporting for cgroup " << name;
}

void CgroupMetricsReporter::StopMemoryReporting(const base::FilePath& path) {
  std::string name;
  if (!cgroup::GetCgroupName(cgroup::paths::GetMemReportingPath(), path,
                             &name)) {
    LOG(WARNING) << "Could not find cgroup for path " << path.value();
    return;
  }
  // The OOM monitor goes together with the memory entry, which also frees its place under the
  // watch limit.
  oom_entries_.erase(name);
  memory_entries_.erase(name);
  LOG(INFO) << "Stopped memory reporting for cgroup " << name;
}

void CgroupMetricsReporter::StartCpuAndMemoryReporting(
    const base::FilePath& path) {
  StartCpuReporting(path);
  StartMemoryReporting(path);
}

void CgroupMetricsReporter::StopCpuAndMemoryReporting(
    const base::FilePath& path) {
  StopCpuReporting(path);
  StopMemoryReporting(path);
}

void CgroupMetricsReporter::StartCpuEventMonitoring(
    const base::FilePath& path) {
  std::string name;
  if (!cgroup::GetCgroupName(cgroup::paths::GetCpuControllerPath(), path,
                             &name) ||
      !cgroup::GroupHasValidCpuLimit(path)) {
    return;
  }
  LOG(INFO) << "Monitoring cpu events on " << path.value();
  // The entry is made first and taken back if its count can't be read, so that no cgroup stays in
  // the map without a starting count.
  CgroupCpuEvents& events = throttle_entries_[name];
  uint64_t count = events.count();
  if (CgroupCpuEvents::ReadThrottledCount(name, &count))
    events.set_count(count);
  else
    throttle_entries_.erase(name);
}

void CgroupMetricsReporter::StopCpuEventMonitoring(const base::FilePath& path) {
  std::string name;
  if (!cgroup::GetCgroupName(cgroup::paths::GetCpuControllerPath(), path,
                             &name)) {
    LOG(WARNING) << "Could not find cgroup for path " << path.value();
    return;
  }
  throttle_entries_.erase(name);
  LOG(INFO) << "Stopped metrics reporting for cgroup " << name;
}

void CgroupMetricsReporter::RecordAndReportMemCpuacctMetrics() {
  const uint32_t t = tick_;
  // |tick_| runs from 0 to 59 and starts over, so |report| is true on the first call and on every
  // 60th after it.
  tick_ = (t + 1) % 60;
  const bool report = t % 60 == 0;
  if (report) {
    // Pruning comes before sampling, so a cgroup found without processes is not sampled or
    // reported once more. It also catches those whose removal the watcher has not delivered yet.
    PruneMemoryReporting();
    PruneCpuReporting();
  }
  if (cpu_enabled_ && !RecordCpuMetrics(report))
    LOG(WARNING) << "Failed to collect CPU usage.";
  if (memory_enabled_) {
    RecordMemoryMetrics(report);
    CheckOomEvents();
  }
  // Posted only after the work is done, so passes never overlap; the period is one second plus the
  // time the pass took.
  task_runner_->PostDelayedTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("RecordAndReportMemCpuacctMetrics"),
      base::BindOnce(&CgroupMetricsReporter::RecordAndReportMemCpuacctMetrics,
                     weak_self_),
      base::Seconds(1));
}

bool CgroupMetricsReporter::RecordCpuMetrics(bool report) {
  uint64_t now = 0;
  uint64_t cpus = 0;  // Not needed here.
  if (!cgroup::GetSystemTimeSinceBoot(&now, &cpus)) {
    LOG(ERROR) << "Failed to determine system time";
    // Neither the system time nor any entry has been touched yet, so the next pass measures over
    // the longer interval.
    return false;
  }
  const uint64_t elapsed = now - last_system_time_;
  last_system_time_ = now;
  for (auto& [name, entry] : cpu_entries_) {
    uint64_t cpu = 0;
    if (!cgroup::ReadCgroupCpuTime(entry.path, &cpu)) {
      LOG(WARNING) << "Failed to read cgroup cpu time";
      continue;
    }
    std::optional<double> percentage =
        CpuPercentage(entry.previous_cpu_time, cpu, elapsed);
    // Stored even when no sample comes of it: after a counter that went backwards, the next pass
    // compares with the new value instead of warning again.
    entry.previous_cpu_time = cpu;
    if (!percentage) {
      // No time passed, or the counter went backwards: no sample this time.
      if (elapsed != 0) {
        LOG(WARNING) << "CPU time of cgroup " << name << " went backwards";
        SendUserAction(kIncorrectCpuValue);
      }
    } else {
      // The two windows serve different readers: the mean of |minute_window| goes into the
      // histogram, |window_stats| into the dump for the control socket.
      entry.minute_window.AddSample(*percentage);
      entry.window_stats.AddSample(*percentage);
    }
    if (report) {
      SendCpuHistogram(entry.histogram_name,
                       SaturatedToInt(entry.minute_window.GetMean()));
    }
  }
  return true;
}

void CgroupMetricsReporter::RecordMemoryMetrics(bool report) {
  for (auto& [name, entry] : memory_entries_) {
    uint64_t bytes = 0;
    if (!cgroup::ReadCgroupMemUsage(entry.path, &bytes)) {
      LOG(WARNING) << "Failed to read cgroup memory usage from "
                   << entry.path.value();
      // Skips the histogram as well if this is a reporting pass; the other cgroups carry on.
      continue;
    }
    // The histogram works in kilobytes and the dump in megabytes: 3145728 bytes add 3072 to
    // |minute_window| and 3 to |window_stats|.
    const double kilobytes = static_cast<double>(bytes) / 1024.0;
    entry.minute_window.AddSample(kilobytes);
    entry.window_stats.AddSample(kilobytes / 1024);
    if (report) {
      SendMemoryHistogram(entry.histogram_name,
                          SaturatedToInt(entry.minute_window.GetMean()));
    }
  }
}

void CgroupMetricsReporter::CheckOomEvents() {
  for (auto& [name, entry] : oom_entries_) {
    bool fired = false;
    // The event is read before the interval is checked, so one that falls inside the interval is
    // consumed and not sent later.
    if (!entry.monitor.ReadEvent(&fired) || !fired) continue;
    const base::TimeTicks now = base::TimeTicks::Now();
    // A null time means nothing was sent yet, so the first event goes out at once. Events at 0,
    // 30, 60 and 61 seconds are sent at 0 and 61: exactly 60 is still held back, and held-back
    // events do not move |last_report|.
    if (!entry.last_report.is_null() &&
        now - entry.last_report <= kOomReportInterval) {
      continue;
    }
    SendUserAction(name_generator_->GetMetricName(name, kOom));
    SendUserAction(kAnyOom);
    entry.last_report = now;
    LOG(WARNING) << "out-of-memory (OOM) detected for cgroup: " << name;
  }
}

void CgroupMetricsReporter::RecordAndReportCpuMetrics() {
  // Checked before pruning, so throttling of a cgroup that has just lost its last process can
  // still be reported.
  CheckCpuThrottling();
  PruneCpuEventMonitoring();
  task_runner_->PostDelayedTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("RecordAndReportCpuMetrics"),
      base::BindOnce(&CgroupMetricsReporter::RecordAndReportCpuMetrics,
                     weak_self_),
      base::Seconds(60));
}

void CgroupMetricsReporter::CheckCpuThrottling() {
  for (auto& [name, events] : throttle_entries_) {
    bool changed = false;
    if (events.Update(name, &changed) && changed) {
      const std::string action =
          name_generator_->GetMetricName(name, kCpuThrottle);
      SendUserAction(action);
      LOG(WARNING) << "Cpu throttle for cgroup: " << action;
    }
  }
}

void CgroupMetricsReporter::PruneCpuEventMonitoring() {
  std::vector<std::string> gone;
  for (const auto& [name, events] : throttle_entries_) {
    // Entries here store no path; the key is the name relative to the controller root, so
    // appending it gives the directory back.
    const base::FilePath dir =
        cgroup::paths::GetCpuControllerPath().Append(name);
    // A cgroup whose limit was lifted is dropped too, even if it still holds processes. Names are
    // collected first because erasing inside the loop would invalidate its iterator.
    if (!cgroup::CgroupHasProcesses(dir) || !cgroup::GroupHasValidCpuLimit(dir))
      gone.push_back(name);
  }
  for (const std::string& name : gone) throttle_entries_.erase(name);
}

void CgroupMetricsReporter::PruneCpuReporting() {
  for (const base::FilePath& path :
       PathsWithoutProcesses(cpu_entries_, static_cpu_paths_)) {
    StopCpuReporting(path);
  }
}

void CgroupMetricsReporter::PruneMemoryReporting() {
  for (const base::FilePath& path :
       PathsWithoutProcesses(memory_entries_, static_memory_paths_)) {
    StopMemoryReporting(path);
  }
}

int CgroupMetricsReporter::SendCpuHistogram(const std::string& name,
                                            int sample) {
  // The cast catches negative samples with the same comparison: -1 becomes 4294967295, far above
  // the maximum. Both 0 and the maximum itself are accepted.
  if (static_cast<uint32_t>(sample) <= kCpuHistogramMax)
    return SendHistogram(name, sample, 0, kCpuHistogramMax, kHistogramBuckets);
  LOG(ERROR) << "Incorrect cgroup cpu metrics value " << sample
             << " for metric " << name;
  SendUserAction(kIncorrectCpuValue);
  return -1;
}

int CgroupMetricsReporter::SendMemoryHistogram(const std::string& name,
                                               int sample) {
  if (static_cast<uint32_t>(sample) <= kMemoryHistogramMax) {
    return SendHistogram(name, sample, 0, kMemoryHistogramMax,
                         kHistogramBuckets);
  }
  LOG(ERROR) << "Incorrect cgroup memory metrics value " << sample
             << " for metrics " << name;
  SendUserAction(kIncorrectMemoryValue);
  return -1;
}

int CgroupMetricsReporter::SendHistogram(const std::string& name, int sample,
                                         int min, int max, int buckets) {
  if (verbose_) {
    LOG(INFO) << "Sending Histogram Metrics : " << name << ", Val : " << sample;
  }
  // Turns the library's bool into 0 for sent and -1 for failed, the same -1 that the callers
  // return for a rejected sample.
  return metrics_library_.SendToKPX(name, sample, min, max, buckets) ? 0 : -1;
}

bool CgroupMetricsReporter::SendUserAction(const std::string& name) {
  LOG(INFO) << "Sending user action " << name << " to KPX.";
  return metrics_library_.SendUserActionToKPX(name);
}

void CgroupMetricsReporter::StartControlSocket() {
  control_socket_ = CreateControlSocket(ControlSocketPath());
  // Without a socket the reporter keeps running and only the statistics service is missing; Init()
  // does not fail for it.
  if (control_socket_.is_valid()) WatchControlSocket();
}

void CgroupMetricsReporter::WatchControlSocket() {
  control_watch_ = base::FileDescriptorWatcher::WatchReadable(
      control_socket_.get(),
      base::BindRepeating(&CgroupMetricsReporter::HandleControlRequest,
                          weak_self_));
}

void CgroupMetricsReporter::HandleControlRequest() {
  // Retried when a signal interrupts it. The connection is non-blocking, so a slow client can't
  // hold up the sampling that shares this thread.
  base::ScopedFD connection(HANDLE_EINTR(accept4(
      control_socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)));
  if (!connection.is_valid()) {
    // These two values only mean that no client is waiting after all; the watch stays in place for
    // the next one.
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      LOG(ERROR) << "Failed while waiting for remote connection: "
                 << strerror(errno);
    }
    return;
  }
  // One client at a time: further ones wait in the backlog until this one
  // is served or cut off.
  control_watch_.reset();
  // The dump is bound unretained because a callback that returns a value can't be bound to a weak
  // pointer; the reporter owns the connection, which therefore does not outlive it.
  control_connection_ = std::make_unique<ControlConnection>(
      std::move(connection),
      base::BindOnce(&CgroupMetricsReporter::DumpAllStats,
                     base::Unretained(this)),
      base::BindOnce(&CgroupMetricsReporter::OnControlConnectionDone,
                     weak_self_));
  control_connection_->Start();
}

void CgroupMetricsReporter::OnControlConnectionDone() {
  control_connection_.reset();
  // Watching again lets a client that queued up meanwhile be accepted next. Without this step the
  // first client would also be the last.
  WatchControlSocket();
}

// Formats the entries as they are at the moment of the call, all CPU blocks before the memory
// blocks, each group sorted by cgroup name.
std::string CgroupMetricsReporter::DumpAllStats() const {
  std::ostringstream out;
  out << "\n";
  for (const auto& [name, entry] : cpu_entries_)
    AppendBlock(out, name, "CPU", entry.window_stats);
  for (const auto& [name, entry] : memory_entries_)
    AppendBlock(out, name, "MEM", entry.window_stats);
  return out.str();
}

}  // namespace ondrel::cgroupstats
