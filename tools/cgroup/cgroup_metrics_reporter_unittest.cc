/*
 * Runs the reporter against a cgroup tree made of files and a clock that the tests move by hand,
 * then compares the metrics it sent as lines of text. The fixture holds the tree, the clock and
 * the reporter; Start() creates the reporter, so files that matter at start-up are written before
 * it. A counter is set before the clock moves, because the run at that second reads it. The
 * start-up run is the first of the sixty in a minute, so the first histograms are due after 59
 * seconds, not 60. Loops over several cases drop the reporter at the end of each round.
 */
#include "tools/cgroup/cgroup_metrics_reporter.h"

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/stringprintf.h"
#include "base/test/open_descriptors.h"
#include "base/test/scoped_log_capture.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/cgroup/oom_watch_limit.h"
#include "tools/cgroup/test/reporter_test_base.h"

namespace ondrel::cgroupstats {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

// CPU counters are in nanoseconds: one CPU busy for one second adds this much.
constexpr uint64_t kSecondNs = 1000000000;

// The keys come out in map order, sorted with the root's empty name first, so the tests can list
// them with ElementsAre.
template <typename Map>
std::vector<std::string> Keys(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

using CgroupMetricsReporterTest = ReporterTestBase;

TEST_F(CgroupMetricsReporterTest, StaticAndDiscoveredCgroups) {
  // The last argument says whether the cgroup has a process. This one has none and is reported all
  // the same, unlike "idle" below.
  tree_.AddCgroup(tree_.cpuacct(), "quillo", false);
  tree_.AddCgroup(tree_.memory(), "quillo", false);
  tree_.AddCgroup(tree_.cpuacct(), "sys/app", true);
  // Has no process and is not one of the static cgroups, so it must not get an entry.
  tree_.AddCgroup(tree_.cpuacct(), "idle", false);
  tree_.AddCgroup(tree_.memory(), "sys/app", true);
  Start();
  EXPECT_THAT(Keys(reporter_->cpu_entries()),
              ElementsAre("", "quillo", "sys/app"));
  EXPECT_THAT(Keys(reporter_->memory_entries()),
              ElementsAre("", "quillo", "sys/app"));
  EXPECT_EQ(reporter_->cpu_entries().at("").histogram_name,
            "Dovrel.Cgroup.Total.HistCpu");
  // The name is built from the path: "sys/app" becomes "SysApp", while the root above becomes
  // "Total".
  EXPECT_EQ(reporter_->memory_entries().at("sys/app").histogram_name,
            "Dovrel.Cgroup.SysApp.HistMemKB");
}

TEST_F(CgroupMetricsReporterTest, SwitchesChooseWhatIsReported) {
  tree_.AddLimitedMemoryCgroup("app");
  tree_.AddCgroup(tree_.cpuacct(), "app", true);
  const base::FilePath limited = tree_.AddCgroup(tree_.cpu(), "limited", true);
  // A positive quota is what brings a cgroup under throttling watch.
  tree_.SetCounter(limited, "cpu.cfs_quota_us", 50000);
  tree_.Write(limited, "cpu.stat", "nr_periods 1\nnr_throttled 2\n");

  const struct {
    bool cpu, memory;
  } cases[] = {{true, true}, {true, false}, {false, true}};
  // Each case starts a new reporter over the same tree, so differences come from the switches
  // alone. Both switches off is covered by the throttling test.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cpu << c.memory);
    Start(c.cpu, c.memory);
    EXPECT_EQ(reporter_->cpu_entries().contains("app"), c.cpu);
    EXPECT_EQ(reporter_->memory_entries().contains("app"), c.memory);
    EXPECT_EQ(reporter_->oom_entries().contains("app"), c.memory);
    // Throttling is watched whatever the switches say.
    ASSERT_TRUE(reporter_->throttle_entries().contains("limited"));
    // The count starts from what cpu.stat already holds, so old throttling is not taken for new.
    EXPECT_EQ(reporter_->throttle_entries().at("limited").count(), 2u);
    reporter_.reset();
  }
}

TEST_F(CgroupMetricsReporterTest, CpuHistogramOncePerMinute) {
  // The verdict on 101% depends on the number of CPUs: with one it is sent as 100, with more it is
  // an incorrect value. The 100.7% case is sent as 100 either way.
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  const struct {
    uint64_t per_second_ns;
    std::string report;
  } cases[] = {
      {kSecondNs / 2, "histogram Dovrel.Cgroup.App.HistCpu 50 0 100 50"},
      {1007 * kSecondNs / 1000,
       "histogram Dovrel.Cgroup.App.HistCpu 100 0 100 50"},
      {101 * kSecondNs / 100, cpus > 1
                                  ? "action Dovrel.Cgroup.IncorrectCpuValue"
                                  : "histogram Dovrel.Cgroup.App.HistCpu "
                                    "100 0 100 50"},
  };
  const base::FilePath app = tree_.AddCgroup(tree_.cpuacct(), "app", true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    // The case before left the counter high; without the reset the first reading of this case
    // would look like a counter going backwards.
    tree_.SetCounter(app, "cpuacct.usage", 0);
    tree_.ClearReports();
    Start(true, false);
    // The run at start-up does not report; the 60th run does.
    for (uint64_t second = 1; second < 59; ++second) {
      tree_.SetCounter(app, "cpuacct.usage", second * c.per_second_ns);
      env_.FastForwardBy(base::Seconds(1));
    }
    // The start-up run and 58 seconds make 59 runs, one short of a report. Even the 101% case is
    // silent so far, so the upper bound is not judged sample by sample.
    EXPECT_THAT(tree_.Reports(), IsEmpty());
    tree_.SetCounter(app, "cpuacct.usage", 59 * c.per_second_ns);
    env_.FastForwardBy(base::Seconds(1));
    EXPECT_THAT(tree_.Reports(), Contains(c.report));
    reporter_.reset();
  }
}

TEST_F(CgroupMetricsReporterTest, HalfAMinuteOfSamplesSendsTheirMean) {
  // Its counter appears half-way through the minute.
  const base::FilePath late = tree_.AddCgroup(tree_.cpuacct(), "late", true);
  // The cgroup has a process but no counter file yet. It must keep its entry through 29 seconds of
  // failed reads.
  Start(true, false);
  env_.FastForwardBy(base::Seconds(29));
  tree_.SetCounter(late, "cpuacct.usage", 0);
  for (uint64_t second = 1; second <= 30; ++second) {
    tree_.SetCounter(late, "cpuacct.usage", second * kSecondNs / 2);
    env_.FastForwardBy(base::Seconds(1));
  }
  // The samples of 50 are divided by their own number; dividing by the window's 60 would give
  // about 25. The exact match also shows that the missing counter sent no action.
  EXPECT_THAT(tree_.Reports(),
              ElementsAre("histogram Dovrel.Cgroup.Late.HistCpu 50 0 100 50"));
}

TEST_F(CgroupMetricsReporterTest, CounterGoingBackwardsIsOneBadSample) {
  const base::FilePath app = tree_.AddCgroup(tree_.cpuacct(), "app", true);
  tree_.SetCounter(app, "cpuacct.usage", 0);
  Start(true, false);
  uint64_t usage = 0;
  for (int second = 1; second < 60; ++second) {
    // The counter restarts once (a cgroup re-created under the same name).
    usage = second == 20 ? 0 : usage + kSecondNs / 4;
    tree_.SetCounter(app, "cpuacct.usage", usage);
    env_.FastForwardBy(base::Seconds(1));
  }
  // The other samples still average to 25%.
  EXPECT_THAT(tree_.Reports(),
              ElementsAre("action Dovrel.Cgroup.IncorrectCpuValue",
                          "histogram Dovrel.Cgroup.App.HistCpu 25 0 100 50"));
}

TEST_F(CgroupMetricsReporterTest, MemoryHistogramBounds) {
  const struct {
    uint64_t bytes;
    std::string report;
  } cases[] = {
      {100 << 20, "histogram Dovrel.Cgroup.App.HistMemKB 102400 0 2097152 50"},
      {uint64_t{2} << 30,
       "histogram Dovrel.Cgroup.App.HistMemKB 2097152 0 2097152 50"},
      {(uint64_t{2} << 30) + 1024, "action Dovrel.Cgroup.IncorrectMemoryValue"},
      // Far beyond the int range: saturated, never converted out of range.
      {uint64_t{1} << 62, "action Dovrel.Cgroup.IncorrectMemoryValue"},
  };
  const base::FilePath app = tree_.AddCgroup(tree_.memory(), "app", true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    tree_.SetCounter(app, "memory.usage_in_bytes", c.bytes);
    tree_.ClearReports();
    Start(false, true);
    // The counter does not change, so the mean of the minute is the counter itself.
    env_.FastForwardBy(base::Seconds(59));
    EXPECT_THAT(tree_.Reports(), Contains(c.report));
    reporter_.reset();
  }
}

TEST_F(CgroupMetricsReporterTest, OomEventsReportedAtMostOncePerMinute) {
  const base::FilePath app = tree_.AddLimitedMemoryCgroup("app");
  Start(false, true);
  // The descriptor that the reporter registered for this cgroup. Writing to it plays the part of
  // the kernel announcing an OOM event.
  const int event_fd = tree_.RegisteredOomEventFd(app);
  ASSERT_GE(event_fd, 0);
  auto signal = [&] {
    uint64_t one = 1;
    // An eventfd takes writes of exactly eight bytes, which are added to its counter.
    ASSERT_EQ(write(event_fd, &one, sizeof(one)), 8);
  };
  // One event gives two actions, first under the cgroup's own name and then under the one shared
  // by all cgroups.
  const std::vector<std::string> pair = {"action Dovrel.Cgroup.App.Oom",
                                         "action Dovrel.Cgroup.Any.Oom"};

  signal();
  signal();  // Two notifications before one read are one event.
  env_.FastForwardBy(base::Seconds(1));
  EXPECT_EQ(tree_.Reports(), pair);
  tree_.ClearReports();

  env_.FastForwardBy(base::Seconds(29));
  signal();
  // Second 31, only 30 seconds after the report at second 1, so the event is dropped.
  env_.FastForwardBy(base::Seconds(1));
  EXPECT_THAT(tree_.Reports(), IsEmpty());

  env_.FastForwardBy(base::Seconds(39));
  signal();
  env_.FastForwardBy(base::Seconds(1));
  // Second 71 is 70 seconds after the report but 40 after the dropped event, so a dropped event
  // does not restart the minute. The exact match shows that it was not sent late either.
  EXPECT_EQ(tree_.Reports(), pair);
}

// More memory-limited cgroups than a small descriptor table allows watches
// for: the watches stop at the bound, each cgroup left unwatched is named,
// and sampling and the control socket still get their descriptors.
TEST_F(CgroupMetricsReporterTest, OomWatchesAreBoundedAndLeaveDescriptors) {
  constexpr rlim_t kDescriptorLimit = 128;
  constexpr int kCgroups = 100;
  const size_t watches = OomWatchLimit(kDescriptorLimit);
  // With a bound of 100 or more no cgroup would be left out, and the test would prove nothing.
  ASSERT_LT(watches, static_cast<size_t>(kCgroups));
  // The root is sampled too; without its counter it would log the very read error that must not
  // appear at the end.
  tree_.SetCounter(tree_.memory(), "memory.usage_in_bytes", 1 << 20);
  std::vector<base::FilePath> cgroups;
  for (int i = 0; i < kCgroups; ++i) {
    // The zero-padded number makes name order equal to index order. The loop below relies on this
    // when it expects the cgroups from index "watches" on to be the unwatched ones.
    const base::FilePath cgroup =
        tree_.AddLimitedMemoryCgroup(base::StringPrintf("app%03d", i));
    tree_.SetCounter(cgroup, "memory.usage_in_bytes", 1 << 19);
    cgroups.push_back(cgroup);
  }
  // Set once the tree is built and before Start(), because the reporter fixes its bound when it is
  // constructed.
  base::test::ScopedDescriptorLimit limit(kDescriptorLimit);
  base::test::ScopedLogCapture logs;
  Start(false, true);
  EXPECT_EQ(reporter_->oom_entries().size(), watches);
  for (size_t i = watches; i < cgroups.size(); ++i) {
    EXPECT_TRUE(logs.Contains(
        logging::LOGGING_WARNING,
        "Not monitoring OOM events on " + cgroups[i].value() +
            ": already monitoring " + base::NumberToString(watches) +
            " cgroups, the most allowed"))
        << cgroups[i];
  }

  // A client holds the control socket while the cycle samples every cgroup.
  base::ScopedFD client = ConnectToControlSocket(tree_.socket_path());
  ASSERT_TRUE(client.is_valid());
  env_.RunUntilIdle();  // Accepted.
  env_.FastForwardBy(base::Seconds(1));
  // A sample has to open the cgroup's file; with no descriptor left it would fail with this
  // message.
  EXPECT_EQ(logs.CountContaining("Failed to read cgroup memory usage"), 0u);
}

// Registrations that fail (here: no "memory.oom_control") are named and
// take none of the watches, which all go to cgroups that can be watched.
TEST_F(CgroupMetricsReporterTest, FailedOomRegistrationsTakeNoWatch) {
  constexpr rlim_t kDescriptorLimit = 128;
  constexpr int kFailing = 10;
  const size_t watches = OomWatchLimit(kDescriptorLimit);
  std::vector<base::FilePath> failing, good;
  for (int i = 0; i < kFailing; ++i) {
    // "bad" sorts before "good", so these are tried first. If a failure used up a watch, the last
    // good cgroups would go without.
    const base::FilePath cgroup =
        tree_.AddLimitedMemoryCgroup(base::StringPrintf("bad%02d", i));
    ASSERT_TRUE(base::DeleteFile(cgroup.Append("memory.oom_control")));
    failing.push_back(cgroup);
  }
  // Exactly as many as the bound allows, so a single lost watch would show.
  for (size_t i = 0; i < watches; ++i) {
    good.push_back(
        tree_.AddLimitedMemoryCgroup(base::StringPrintf("good%03zu", i)));
  }
  base::test::ScopedDescriptorLimit limit(kDescriptorLimit);
  base::test::ScopedLogCapture logs;
  Start(false, true);
  for (const base::FilePath& cgroup : failing) {
    // These cgroups lie directly below the root, so the base name is the whole key.
    EXPECT_FALSE(reporter_->oom_entries().contains(cgroup.BaseName().value()));
    EXPECT_TRUE(logs.Contains(logging::LOGGING_WARNING,
                              "Failed to monitor OOM events on " +
                                  cgroup.value()));
  }
  for (const base::FilePath& cgroup : good) {
    EXPECT_TRUE(reporter_->oom_entries().contains(cgroup.BaseName().value()))
        << cgroup;
  }
  EXPECT_EQ(logs.CountContaining("Not monitoring OOM events"), 0u);
}

TEST_F(CgroupMetricsReporterTest, ThrottlingCheckedOncePerMinute) {
  const base::FilePath limited = tree_.AddCgroup(tree_.cpu(), "limited", true);
  tree_.SetCounter(limited, "cpu.cfs_quota_us", 50000);
  tree_.Write(limited, "cpu.stat", "nr_periods 9\nnr_throttled 2\n");
  const base::FilePath nokey = tree_.AddCgroup(tree_.cpu(), "nokey", true);
  tree_.SetCounter(nokey, "cpu.cfs_quota_us", 50000);
  // Has a quota but no "nr_throttled" line: it is still watched, with a count of 0.
  tree_.Write(nokey, "cpu.stat", "nr_periods 9\n");
  const base::FilePath unlimited = tree_.AddCgroup(tree_.cpu(), "free", true);
  tree_.SetCounter(unlimited, "cpu.cfs_quota_us", -1);
  tree_.Write(unlimited, "cpu.stat", "nr_throttled 2\n");
  // Both switches are off, and throttling is watched nevertheless.
  Start(false, false);
  EXPECT_THAT(Keys(reporter_->throttle_entries()),
              ElementsAre("limited", "nokey"));
  EXPECT_EQ(reporter_->throttle_entries().at("nokey").count(), 0u);

  tree_.Write(limited, "cpu.stat", "nr_periods 9\nnr_throttled 5\n");
  env_.FastForwardBy(base::Seconds(60));
  // The count rose from 2 to 5, which gives one action for the minute, not three.
  EXPECT_THAT(tree_.Reports(),
              ElementsAre("action Dovrel.Cgroup.Limited.CpuThrottle"));
  env_.FastForwardBy(base::Seconds(60));
  // The count stayed at 5, so the second minute adds nothing.
  EXPECT_EQ(tree_.Reports().size(), 1u);

  // Losing its limit ends the monitoring at the next minute.
  tree_.SetCounter(limited, "cpu.cfs_quota_us", 0);
  env_.FastForwardBy(base::Seconds(60));
  EXPECT_THAT(Keys(reporter_->throttle_entries()), ElementsAre("nokey"));
}

TEST_F(CgroupMetricsReporterTest, CgroupWithoutProcessesIsPrunedAtTheMinute) {
  tree_.AddCgroup(tree_.cpuacct(), "quillo", false);
  const base::FilePath app = tree_.AddCgroup(tree_.cpuacct(), "app", true);
  Start(true, false);
  ASSERT_TRUE(reporter_->cpu_entries().contains("app"));
  tree_.SetHasProcess(app, false);
  // The 60th run closes the minute and drops "app"; "quillo" stays although it has no process
  // either.
  env_.FastForwardBy(base::Seconds(59));
  EXPECT_THAT(Keys(reporter_->cpu_entries()), ElementsAre("", "quillo"));
}

TEST_F(CgroupMetricsReporterTest, DumpShowsEntriesWithAFullMinute) {
  tree_.SetCounter(tree_.AddCgroup(tree_.cpuacct(), "quillo", false),
                   "cpuacct.usage", 0);
  tree_.SetCounter(tree_.cpuacct(), "cpuacct.usage", 0);
  Start(true, false);
  EXPECT_EQ(reporter_->DumpAllStats(), "\n");
  env_.FastForwardBy(base::Seconds(60));
  std::vector<std::string> lines =
      base::SplitString(reporter_->DumpAllStats(), "\n", base::KEEP_WHITESPACE,
                        base::SPLIT_WANT_ALL);
  // The first sample (no time passed yet) is left out, so the minute is
  // complete one second later.
  ASSERT_EQ(lines.size(), 1u + 3 + 3 + 1) << reporter_->DumpAllStats();
  EXPECT_EQ(lines[0], "");
  // The root's empty name leaves two spaces in a row. Its 15 characters and 23 dashes make 38, the
  // same width as the 21 and 17 of the "quillo" title.
  EXPECT_EQ(lines[1], "---------  CPU " + std::string(14 + 9, '-'));
  EXPECT_THAT(lines[2], testing::StartsWith(" 1-minute |   0.00% | "));
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "--------- quillo CPU " + std::string(8 + 9, '-'));
  EXPECT_EQ(lines[4].size(), 38u);
  EXPECT_EQ(lines[6], "");
}

class CombinedRootsTest : public ReporterTestBase {
 protected:
  // The argument puts CPU accounting and memory under one root.
  CombinedRootsTest() : ReporterTestBase(true) {}
};

TEST_F(CombinedRootsTest, EachCgroupStartsCpuAndMemory) {
  // Added once, through the CPU side; with a shared root the same directory must also yield the
  // memory entry.
  tree_.AddCgroup(tree_.cpuacct(), "app", true);
  Start();
  ASSERT_TRUE(reporter_->SameCpuAndMemoryRoot());
  EXPECT_TRUE(reporter_->cpu_entries().contains("app"));
  EXPECT_TRUE(reporter_->memory_entries().contains("app"));
}

}  // namespace
}  // namespace ondrel::cgroupstats
