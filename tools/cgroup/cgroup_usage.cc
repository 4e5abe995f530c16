/*
 * Samples the CPU and memory use of cgroups at a fixed interval and prints each value with
 * statistics over the run so far. RunCgroupUsage either asks the daemon for its summary and ends,
 * or drives a UsageSampler: Discover, Prepare, then a pause and the enabled steps in each round.
 * The set of cgroups is fixed by Discover, and the records that carry state between rounds are
 * filled by Prepare. An empty optional means "go on" and a value is the exit status, so a failed
 * read ends the run, while a CPU sample without a usable value is merely skipped.
 */
#include "tools/cgroup/cgroup_usage.h"

#include <err.h>

#include <cinttypes>
#include <map>
#include <optional>

#include "base/containers/flat_map.h"
#include "base/files/file_path.h"
#include "platform/cgroup/cgroup.h"
#include "tools/cgroup/cpu_percentage.h"
#include "tools/cgroup/running_stats.h"

namespace ondrel::cgroupstats {
namespace {

constexpr double kBytesPerMegabyte = 1048576;

// One line to print from memory.stat. The flag marks values in bytes, which are shown in
// megabytes; the others are plain event counts and stay as they are.
struct MemStatField {
  const char* name;
  bool megabytes;
};
constexpr MemStatField kMemStatFields[] = {
    {"swap", true},        {"cache", true},   {"rss", true},
    {"mapped_file", true}, {"pgpgin", false}, {"pgpgout", false},
};

struct CpuUsageRecord {
  base::FilePath path;
  uint64_t previous_cpu_time = 0;
  RunningStats cpu;
};

// The statistics build up over the whole run, so a record must live as long as the sampler.
struct MemoryUsageRecord {
  base::FilePath path;
  RunningStats usage;
  base::flat_map<std::string, RunningStats> mem_stat;
  RunningStats peak_swap;
  RunningStats peak;
  bool swap_counter_looked_up = false;
  bool swap_counter_exists = false;
};

void WriteCpuLine(FILE* out, const std::string& label, double value,
                  const RunningStats& stats) {
  fprintf(out, "%-25s: %9.2f%%, mean: %9.2f%%, stddev: %9.2f%%, max: %9.2f%%\n",
          label.c_str(), value, stats.GetMean(), stats.GetStdDev(),
          stats.GetMax());
}

void WriteMemoryLine(FILE* out, const std::string& label, double value,
                     const RunningStats& stats) {
  fprintf(out, "%-25s: %10.2f, mean: %10.2f, stddev: %10.2f, min: %10.2f\n",
          label.c_str(), value, stats.GetMean(), stats.GetStdDev(),
          stats.GetMin());
}

// The calls must come in the order Discover, Prepare, steps: Prepare builds the records from what
// Discover found, and a step without records prints nothing.
class UsageSampler {
 public:
  UsageSampler(const UsageOptions& options, FILE* out)
      : options_(options), out_(out) {}

  // Each returns the exit status when the tool must end.
  std::optional<int> Discover();
  std::optional<int> Prepare();
  std::optional<int> CpuStep();
  std::optional<int> MemoryStep();

 private:
  bool DetailedReport(const std::string& path, MemoryUsageRecord& record);

  // A reference, so the options must outlive the sampler.
  const UsageOptions& options_;
  FILE* out_;
  std::map<std::string, base::FilePath> memory_cgroups_;
  std::map<std::string, base::FilePath> cpu_cgroups_;
  std::map<std::string, CpuUsageRecord> cpu_records_;
  std::map<std::string, MemoryUsageRecord> memory_records_;
  uint64_t last_system_time_ = 0;
};

// Looks up both hierarchies whatever the options say, so either one failing ends the tool.
std::optional<int> UsageSampler::Discover() {
  if (!cgroup::DiscoverCgroups(cgroup::paths::GetMemReportingPath(),
                               &memory_cgroups_)) {
    warnx("Failed to discover memory cgroups");
    return 1;
  }
  if (!cgroup::DiscoverCgroups(cgroup::paths::GetCpuReportingPath(),
                               &cpu_cgroups_)) {
    warnx("Failed to discover cpuacct cgroups");
    return 1;
  }
  return std::nullopt;
}

// Takes the starting readings. Without them the first CPU sample would cover the time since boot
// instead of one interval.
std::optional<int> UsageSampler::Prepare() {
  uint64_t cpus = 0;  // Not needed here.
  if (options_.cpu_enabled &&
      !cgroup::GetSystemTimeSinceBoot(&last_system_time_, &cpus)) {
    warnx("Failed to determine system time");
    return 1;
  }
  for (const auto& [name, path] : cpu_cgroups_) {
    CpuUsageRecord& record = cpu_records_[name];
    record.path = path;
    if (options_.cpu_enabled &&
        !cgroup::ReadCgroupCpuTime(path, &record.previous_cpu_time)) {
      warnx("Failed to read cgroup cpu time\n");
      return 1;
    }
  }
  for (const auto& [name, path] : memory_cgroups_)
    memory_records_[name].path = path;
  return std::nullopt;
}

std::optional<int> UsageSampler::CpuStep() {
  uint64_t now = 0;
  uint64_t cpus = 0;  // Not needed here.
  if (!cgroup::GetSystemTimeSinceBoot(&now, &cpus)) {
    warnx("Failed to determine system time");
    warnx("Error reading CPU usage.");
    return 1;
  }
  // One elapsed time serves all cgroups of the round, so their percentages share the same base.
  const uint64_t elapsed = now - last_system_time_;
  last_system_time_ = now;
  for (auto& [name, record] : cpu_records_) {
    uint64_t cpu = 0;
    if (!cgroup::ReadCgroupCpuTime(record.path, &cpu)) {
      warnx("Failed to read cgroup cpu time\n");
      warnx("Error reading CPU usage.");
      return 1;
    }
    std::optional<double> value =
        CpuPercentage(record.previous_cpu_time, cpu, elapsed);
    // Stored before the value is checked, so a counter that restarted spoils one sample only:
    // after readings of 500, 20 and 70 the second is skipped and the third measures 50.
    record.previous_cpu_time = cpu;
    if (!value) {
      warnx(
          "Skipping a CPU sample of cgroup \"%s\": no time passed or its "
          "counter went backwards",
          name.c_str());
      // Leaves the statistics untouched; counting the sample as 0 would pull the mean down.
      continue;
    }
    record.cpu.AddSample(*value);
    WriteCpuLine(out_, JoinLabel(name, "cpu:"), *value, record.cpu);
  }
  return std::nullopt;
}

std::optional<int> UsageSampler::MemoryStep() {
  for (auto& [name, record] : memory_records_) {
    const std::string path = record.path.value();
    uint64_t bytes = 0;
    if (!cgroup::ReadCgroupMemUsage(record.path, &bytes)) {
      warnx("Failed to read cgroup memory usage from %s\n", path.c_str());
      warnx("Error reading memory usage.");
      return 1;
    }
    // Divided as floating point to keep fractions: 1572864 bytes give 1.50.
    const double megabytes = static_cast<double>(bytes) / kBytesPerMegabyte;
    record.usage.AddSample(megabytes);
    WriteMemoryLine(out_, JoinLabel(name, "mem (MB):"), megabytes,
                    record.usage);
    if (options_.detailed && !DetailedReport(path, record)) {
      warnx("Failed to generate detailed memory report.");
      warnx("Error reading memory usage.");
      return 1;
    }
  }
  return std::nullopt;
}

// Carries on after a failed read, so that whatever can be read is still printed, and returns false
// at the end, which makes MemoryStep end the tool.
bool UsageSampler::DetailedReport(const std::string& path,
                                  MemoryUsageRecord& record) {
  // JoinLabel adds one more space, so these labels are indented by three.
  static const std::string kPrefix = "  ";
  bool ok = true;
  uint64_t bytes = 0;
  if (cgroup::ReadCgroupMemMaxUsage(record.path, &bytes)) {
    const double megabytes = static_cast<double>(bytes) / kBytesPerMegabyte;
    record.peak.AddSample(megabytes);
    WriteMemoryLine(out_, JoinLabel(kPrefix, "mem max (MB)"), megabytes,
                    record.peak);
  } else {
    warnx("Failed to read cgroup max memory usage from %s\n", path.c_str());
    ok = false;
  }
  // Looked up on the first report and then remembered. A missing file is no error, but once it was
  // found, failing to read it is.
  if (!record.swap_counter_looked_up) {
    record.swap_counter_exists = cgroup::MemMaxSwapFileExist(record.path);
    record.swap_counter_looked_up = true;
  }
  if (record.swap_counter_exists) {
    if (cgroup::ReadCgroupMemMaxSwap(record.path, &bytes)) {
      const double megabytes = static_cast<double>(bytes) / kBytesPerMegabyte;
      record.peak_swap.AddSample(megabytes);
      WriteMemoryLine(out_, JoinLabel(kPrefix, "mem+swap max (MB)"), megabytes,
                      record.peak_swap);
    } else {
      warnx("Failed to read cgroup max memory swap from %s\n", path.c_str());
      ok = false;
    }
  }
  base::flat_map<std::string, uint64_t> stats;
  if (cgroup::ReadCgroupMemStatFile(record.path, &stats)) {
    for (const MemStatField& field : kMemStatFields) {
      auto it = stats.find(field.name);
      // A field that memory.stat does not have is left out without failing the report.
      if (it == stats.end()) continue;
      double value = static_cast<double>(it->second);
      std::string label = field.name;
      if (field.megabytes) {
        value /= kBytesPerMegabyte;
        label += " (MB)";
      }
      // The first use creates the entry. The key is the plain field name, without the unit added
      // to the label.
      RunningStats& field_stats = record.mem_stat[field.name];
      field_stats.AddSample(value);
      WriteMemoryLine(out_, JoinLabel(kPrefix, label), value, field_stats);
    }
  } else {
    warnx("Failed to read memory.stat file from %s.\n", path.c_str());
    ok = false;
  }
  return ok;
}

}  // namespace

// An empty name gives the label alone, "cpu:" rather than " cpu:"; "app" gives "app cpu:".
std::string JoinLabel(const std::string& prefix, const std::string& label) {
  return prefix.empty() ? label : prefix + " " + label;
}

int RunCgroupUsage(const UsageOptions& options, FILE* out,
                   const PauseCallback& pause) {
  if (options.sample_limit)
    fprintf(out, "Number of samples limited to: %d\n", *options.sample_limit);
  // Counted in steps of 100 ms: the default of 10 is one second.
  const int64_t interval = options.interval.value_or(10);
  if (options.interval)
    fprintf(out, "Setting the interval to: %" PRId64 " ms\n", interval * 100);
  // Gets the lines above out before the summary is requested or the first pause begins.
  fflush(out);

  // The summary comes from the daemon alone: it needs no local hierarchy.
  if (options.summary) {
    cgroup::DumpStatsdSummary();
    return 0;
  }
  UsageSampler sampler(options, out);
  std::optional<int> status = sampler.Discover();
  if (status) return *status;
  status = sampler.Prepare();
  if (status) return *status;
  // Without a limit the loop runs until a step fails; a limit of 0 gives no rounds and exit status
  // 0.
  for (int i = 0; !options.sample_limit || i < *options.sample_limit; ++i) {
    // The pause comes first because Prepare has just taken the starting readings; sampling at once
    // would leave almost no elapsed time to divide by.
    pause.Run(base::Milliseconds(interval * 100));
    fprintf(out, "------- %d -------\n", i);
    // The assignment is intended: the condition holds when the step returned a status. A CPU
    // failure therefore also skips the memory step of that round.
    if (options.cpu_enabled && (status = sampler.CpuStep())) break;
    if (options.memory_enabled && (status = sampler.MemoryStep())) break;
    fflush(out);
  }
  // A break jumps past the flush in the loop, so this one writes out what the failed round had
  // already printed.
  fflush(out);
  return status.value_or(0);
}

}  // namespace ondrel::cgroupstats
