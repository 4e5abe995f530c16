/*
 * Checks how arguments become options, how labels are joined and what the tool prints. The report
 * tests set counters in a fake cgroup tree and then call Run, which parses the arguments, runs the
 * tool into a memory buffer and returns its non-empty lines. No test really sleeps: the pause
 * callback moves mock time and the root CPU counter together, which makes the printed loads exact.
 */
#include "tools/cgroup/cgroup_usage.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/test/task_environment.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/cgroup/test/fake_cgroup_tree.h"
#include "tools/cgroup/usage_options.h"

namespace ondrel::cgroupstats {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr uint64_t kMiB = 1 << 20;

// CommandLine takes the first element as the program name, so one is put in front; without it the
// first real argument would be lost.
UsageOptions Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "cgroup_usage");
  return ParseUsageOptions(base::CommandLine(args));
}

// With neither -c nor -m both reports are on, as the empty list shows; naming one turns the other
// off. A count that converts but is not positive leaves its option unset, and "-s=0" does so even
// next to "--samples=3". An empty "-l=" on the other hand gives way to "--log".
TEST(UsageOptionsTest, Switches) {
  // |on| holds a letter for each option that is on: c (cpu), m (memory),
  // d (detailed), s (summary), h (help).
  const struct {
    std::vector<std::string> args;
    std::string on;
    // An empty optional stands for both an absent and a rejected value; the options keep no
    // difference between the two.
    std::optional<int> samples, interval;
    std::string log;
  } cases[] = {
      {{}, "cm", {}, {}, ""},
      {{"-c"}, "c", {}, {}, ""},
      {{"--mem-usage"}, "m", {}, {}, ""},
      {{"-c", "-m"}, "cm", {}, {}, ""},
      {{"-dmr"}, "md", {}, {}, ""},
      {{"--summary", "--help"}, "cmsh", {}, {}, ""},
      {{"-usage"}, "cmh", {}, {}, ""},
      {{"--samples=3", "--interval=5"}, "cm", 3, 5, ""},
      // The short form first; the long one when the short does not convert.
      {{"-s=2", "--samples=3", "-i=x", "--interval=7"}, "cm", 2, 7, ""},
      {{"-s=0", "--samples=3"}, "cm", {}, {}, ""},
      {{"--samples=-1", "--interval=0"}, "cm", {}, {}, ""},
      {{"-l=a.txt", "--log=b.txt"}, "cm", {}, {}, "a.txt"},
      {{"-l=", "--log=b.txt"}, "cm", {}, {}, "b.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    UsageOptions options = Parse(c.args);
    auto on = [&](char letter) {
      return c.on.find(letter) != std::string::npos;
    };
    EXPECT_EQ(options.cpu_enabled, on('c'));
    EXPECT_EQ(options.memory_enabled, on('m'));
    EXPECT_EQ(options.detailed, on('d'));
    EXPECT_EQ(options.summary, on('s'));
    EXPECT_EQ(options.help, on('h'));
    EXPECT_EQ(options.sample_limit, c.samples);
    EXPECT_EQ(options.interval, c.interval);
    EXPECT_EQ(options.log_file, c.log);
  }
}

TEST(UsageOptionsTest, JoinLabel) {
  EXPECT_EQ(JoinLabel("", "cpu:"), "cpu:");
  EXPECT_EQ(JoinLabel("app", "cpu:"), "app cpu:");
  // Two spaces are not an empty prefix, so the joining space is added and the label ends up
  // indented by three.
  EXPECT_EQ(JoinLabel("  ", "rss (MB)"), "   rss (MB)");
}

// Gives the two root cgroups the counters a plain report reads. The pauses and the CPU time live
// in the fixture, not in Run, so they carry on when a test calls Run more than once.
class CgroupUsageTest : public testing::Test {
 protected:
  CgroupUsageTest() {
    tree_.SetCounter(tree_.cpuacct(), "cpuacct.usage", 0);
    tree_.SetCounter(tree_.memory(), "memory.usage_in_bytes", 64 * kMiB);
  }

  // Runs the tool; each pause moves mock time and lets every CPU cgroup use
  // a quarter of a CPU meanwhile.
  std::vector<std::string> Run(std::vector<std::string> args,
                               int expected_status = 0) {
    UsageOptions options = Parse(args);
    char* text = nullptr;
    size_t size = 0;
    // The stream allocates and grows |text| by itself; the buffer belongs to this function, which
    // has to free it.
    FILE* out = open_memstream(&text, &size);
    int status = RunCgroupUsage(
        options, out, base::BindRepeating([&](base::TimeDelta pause) {
          pauses_.push_back(pause);
          env_.AdvanceClock(pause);
          // In nanoseconds: a pause of one second is 1,000,000 us, and 1,000,000 * 1000 / 4 adds
          // 250,000,000 ns, which is reported as 25.00%.
          cpu_ns_ += pause.InMicroseconds() * 1000 / 4;
          tree_.SetCounter(tree_.cpuacct(), "cpuacct.usage", cpu_ns_);
        }));
    // Closing flushes the stream and settles |text| and |size|, so it has to come before either is
    // read.
    fclose(out);
    EXPECT_EQ(status, expected_status);
    std::string output(text, size);
    free(text);
    return base::SplitString(output, "\n", base::KEEP_WHITESPACE,
                             base::SPLIT_WANT_NONEMPTY);
  }

  // Declared first, so that it is set up before the other members and torn down after them.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  FakeCgroupTree tree_;
  std::vector<base::TimeDelta> pauses_;
  // Keeps growing across calls of Run, so that the counter does not go backwards between them.
  uint64_t cpu_ns_ = 0;
};

// Each pause adds the same quarter of a CPU and the memory counter stands still, so both samples
// are equal and the deviations are 0. Two pauses for two samples show that the first sample is
// also preceded by one, giving its CPU load a span to cover.
TEST_F(CgroupUsageTest, PlainReport) {
  EXPECT_THAT(
      Run({"--samples=2"}),
      ElementsAre(
          "Number of samples limited to: 2", "------- 0 -------",
          "cpu:                     :     25.00%, mean:     25.00%, stddev:  "
          "    0.00%, max:     25.00%",
          "mem (MB):                :      64.00, mean:      64.00, stddev:   "
          "    0.00, min:      64.00",
          "------- 1 -------",
          "cpu:                     :     25.00%, mean:     25.00%, stddev:  "
          "    0.00%, max:     25.00%",
          "mem (MB):                :      64.00, mean:      64.00, stddev:   "
          "    0.00, min:      64.00"));
  EXPECT_THAT(pauses_, ElementsAre(base::Seconds(1), base::Seconds(1)));
}

TEST_F(CgroupUsageTest, IntervalAndNamedCgroups) {
  const base::FilePath app =
      tree_.AddCgroup(tree_.cpuacct(), "a-rather-long-cgroup-name", true);
  tree_.SetCounter(app, "cpuacct.usage", 0);
  std::vector<std::string> lines = Run({"-c", "-s=1", "-i=5"});
  // The option counts in steps of 100 ms: 5 gives 500 ms.
  EXPECT_THAT(pauses_, ElementsAre(base::Milliseconds(500)));
  // The sample limit, the interval, the sample heading and one CPU line for each of the two
  // cgroups.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "Setting the interval to: 500 ms");
  EXPECT_THAT(lines[3], testing::StartsWith("cpu:                     : "));
  // A long label shifts the rest of its line; the counter stood still.
  EXPECT_EQ(lines[4],
            "a-rather-long-cgroup-name cpu::      0.00%, mean:      0.00%, "
            "stddev:      0.00%, max:      0.00%");
}

TEST_F(CgroupUsageTest, DetailedReport) {
  tree_.SetCounter(tree_.memory(), "memory.max_usage_in_bytes", 80 * kMiB);
  // Byte values are printed in MB, so 2097152 gives 2.00, while pgpgin is a plain count and stays
  // 12.00. The key "unrelated" must not get a line.
  tree_.Write(tree_.memory(), "memory.stat",
              "cache 2097152\nrss 1048576\npgpgin 12\nunrelated 5\n");
  std::vector<std::string> lines = Run({"-dmr", "-s=1"});
  std::vector<std::string> labels;
  // Only the text before the first colon is compared, without its padding, which leaves the labels
  // and their order.
  for (const std::string& line : lines)
    labels.push_back(std::string(base::TrimWhitespaceASCII(
        line.substr(0, line.find(':')), base::TRIM_ALL)));
  // No peak memory+swap counter here: no line for it, and no failure.
  EXPECT_THAT(labels,
              ElementsAre("Number of samples limited to", "------- 0 -------",
                          "mem (MB)", "mem max (MB)", "cache (MB)", "rss (MB)",
                          "pgpgin"));
  EXPECT_EQ(lines[3].substr(0, 28), "   mem max (MB)          :  ");
  EXPECT_THAT(lines[4], testing::HasSubstr(":       2.00, mean:"));
  EXPECT_THAT(lines[6], testing::HasSubstr(":      12.00, mean:"));

  // Now that the counter exists, its line appears right after the memory peak, at the index where
  // the first run had the cache.
  tree_.SetCounter(tree_.memory(), "memory.memsw.max_usage_in_bytes", kMiB);
  lines = Run({"-dmr", "-s=1"});
  EXPECT_THAT(lines[4],
              testing::StartsWith("   mem+swap max (MB)     :       1.00"));
}

TEST_F(CgroupUsageTest, FailuresEndWithStatusOne) {
  // The detailed report lacks its files: lines written so far stay.
  std::vector<std::string> lines = Run({"-dmr", "-s=1"}, 1);
  // The sample limit, the sample heading and the plain memory line, written before the first
  // detailed file was found missing.
  EXPECT_EQ(lines.size(), 3u);

  // Without the plain usage counter the short report fails too.
  ASSERT_TRUE(base::DeleteFile(tree_.memory().Append("memory.usage_in_bytes")));
  Run({"-m", "-s=1"}, 1);
}

// The summary only asks the daemon: no local hierarchy is needed.
TEST_F(CgroupUsageTest, SummaryNeedsNoLocalHierarchy) {
  ASSERT_TRUE(base::DeletePathRecursively(tree_.memory()));
  ASSERT_TRUE(base::DeletePathRecursively(tree_.cpuacct()));
  testing::internal::CaptureStderr();
  // Run also checks for status 0 here: an unreachable daemon is reported on stderr but does not
  // make the tool fail.
  EXPECT_THAT(Run({"--summary"}), ElementsAre());
  // No daemon listens in the scratch tree; the summary tried it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Cannot reach cgroup-statsd at " + tree_.socket_path().value() +
                ": No such file or directory\n");
}

}  // namespace
}  // namespace ondrel::cgroupstats
