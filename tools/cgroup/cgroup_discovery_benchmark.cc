// How long cgroup-statsd takes to report 2,000 cgroups (CPU and memory, in
// separate hierarchies of a scratch tree) made while it runs, counted from
// the moment the last one is made until the last one is reported, beside a
// start with them already present, counted from the start until the last
// one is reported. The first figure is the daemon's lag behind the changes;
// the time since the first one was made is shown too (it includes making
// them, which is not the daemon's work).

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "base/check.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/task/single_thread_task_runner.h"
#include "base/test/task_environment.h"
#include "base/time/time.h"
#include "benchmark/benchmark.h"
#include "testing/benchmark_compare.h"
#include "testing/benchmark_logging.h"
#include "tools/cgroup/cgroup_metrics_reporter.h"
#include "tools/cgroup/test/fake_cgroup_tree.h"

namespace ondrel::cgroupstats {
namespace {

constexpr int kCgroups = 2000;
// A run that has not seen them all by then has failed.
constexpr base::TimeDelta kGiveUpAfter = base::Seconds(30);

// Each cgroup as the kernel shows it: its directory appears whole, with its
// counters, in both hierarchies (made aside and moved in), then a process
// is moved into it (written to its cgroup.procs).
void MakeCgroups(FakeCgroupTree& tree, int count) {
  const base::FilePath aside = tree.cpuacct().DirName().Append("aside");
  for (int i = 0; i < count; ++i) {
    const std::string name = "app" + base::NumberToString(i);
    for (const auto& [hierarchy, counter] :
         {std::pair(tree.cpuacct(), "cpuacct.usage"),
          std::pair(tree.memory(), "memory.usage_in_bytes")}) {
      tree.SetCounter(tree.AddCgroup(aside, name, false), counter, 1000);
      CHECK(base::Move(aside.Append(name), hierarchy.Append(name)));
      tree.SetHasProcess(hierarchy.Append(name), true);
    }
  }
}

class DiscoveryBench {
 public:
  DiscoveryBench() { benchmark_support::DropLogLines(); }
  ~DiscoveryBench() {
    reporter_.reset();
    env_.RunUntilIdle();
    logging::SetLogMessageHandler(nullptr);
  }

  FakeCgroupTree& tree() { return tree_; }

  void StartReporter() {
    reporter_ = std::make_unique<CgroupMetricsReporter>();
    CHECK(reporter_->Init(true, true));
  }

  // Runs the reporter until it reports |count| cgroups besides the root in
  // both hierarchies; false when it gave up.
  bool RunUntilReported(int count) {
    const size_t wanted = static_cast<size_t>(count) + 1;
    const base::TimeTicks give_up = base::TimeTicks::Now() + kGiveUpAfter;
    while (reporter_->cpu_entries().size() < wanted ||
           reporter_->memory_entries().size() < wanted) {
      if (base::TimeTicks::Now() > give_up) return false;
      base::RunLoop loop;
      base::SingleThreadTaskRunner::GetCurrentDefault()->PostDelayedTask(
          FROM_HERE, loop.QuitClosure(), base::Milliseconds(1));
      loop.Run();
    }
    return true;
  }

 private:
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::MainThreadType::IO};
  FakeCgroupTree tree_;
  std::unique_ptr<CgroupMetricsReporter> reporter_;
};

void BM_CgroupsMadeWhileRunning(benchmark::State& state) {
  for (auto _ : state) {
    DiscoveryBench bench;
    bench.StartReporter();
    CHECK(bench.RunUntilReported(0));
    const base::TimeTicks first = base::TimeTicks::Now();
    base::TimeTicks last;
    std::thread maker([&] {
      MakeCgroups(bench.tree(), kCgroups);
      last = base::TimeTicks::Now();
    });
    const bool reported = bench.RunUntilReported(kCgroups);
    const base::TimeTicks all = base::TimeTicks::Now();
    maker.join();
    if (!reported) {
      state.SkipWithError("not every cgroup was reported in time");
      return;
    }
    state.SetIterationTime(std::max(all - last, base::TimeDelta()).InSecondsF());
    state.counters["since_first"] = (all - first).InSecondsF();
  }
}
BENCHMARK(BM_CgroupsMadeWhileRunning)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_CgroupsPresentAtStart(benchmark::State& state) {
  for (auto _ : state) {
    DiscoveryBench bench;
    MakeCgroups(bench.tree(), kCgroups);
    const base::TimeTicks start = base::TimeTicks::Now();
    bench.StartReporter();
    const bool reported = bench.RunUntilReported(kCgroups);
    state.SetIterationTime((base::TimeTicks::Now() - start).InSecondsF());
    if (!reported) {
      state.SkipWithError("not every cgroup was reported in time");
      return;
    }
  }
}
BENCHMARK(BM_CgroupsPresentAtStart)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_COMPARE(
    "cgroup-statsd: 2,000 cgroups made while it runs, from the last one made "
    "until all are reported, beside a start with them present",
    "BM_CgroupsMadeWhileRunning/iterations:1/manual_time",
    "BM_CgroupsPresentAtStart/iterations:1/manual_time", 2.0);
BENCHMARK_COMPARE(
    "cgroup-statsd: the same, from the first one made (making them included)",
    "BM_CgroupsMadeWhileRunning/iterations:1/manual_time@since_first",
    "BM_CgroupsPresentAtStart/iterations:1/manual_time", 0);

}  // namespace
}  // namespace ondrel::cgroupstats
