// The cgroup library and the OOM monitor on the machine's own cgroup v1
// hierarchies, with a child process in new cgroups. Needs root and cgroup v1
// (CPU accounting and memory); skipped otherwise.

#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "base/posix/eintr_wrapper.h"
#include "base/strings/string_number_conversions.h"
#include "base/test/scoped_environment_variable_override.h"
#include "gtest/gtest.h"
#include "platform/cgroup/cgroup.h"
#include "tools/cgroup/oom_event_monitor.h"

namespace ondrel::cgroupstats {
namespace {

constexpr uint64_t kMiB = 1 << 20;

// Gives each test a CPU accounting cgroup and a memory cgroup of the same name, and a child
// process to run in them. The calls go StartChild, WaitForWork, EndChild. Two pipes keep the
// processes in step: the child works only once it is in both cgroups, and then stays alive until
// the test has read the counters.
class RealCgroupTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make cgroups";
    if (!base::PathExists(
            cgroup::paths::GetCpuReportingPath().Append("cpuacct.usage")) ||
        !base::PathExists(cgroup::paths::GetMemReportingPath().Append(
            "memory.usage_in_bytes"))) {
      GTEST_SKIP() << "needs cgroup v1 CPU accounting and memory hierarchies "
                      "under /sys/fs/cgroup";
    }
    // The process id keeps test processes that run at the same time out of each other's cgroups.
    name_ = "cgroup_tools_test_" + base::NumberToString(getpid());
    cpu_dir_ = cgroup::paths::GetCpuReportingPath().Append(name_);
    memory_dir_ = cgroup::paths::GetMemReportingPath().Append(name_);
    // If only the second mkdir fails, the first directory is already there; TearDown also runs
    // after a skip in SetUp and removes it.
    if (mkdir(cpu_dir_.value().c_str(), 0755) != 0 ||
        mkdir(memory_dir_.value().c_str(), 0755) != 0) {
      GTEST_SKIP() << "cannot make cgroups here";
    }
  }

  void TearDown() override {
    // A child is left here when an assertion ended the test before EndChild. It must be dead and
    // reaped first, because rmdir fails on a cgroup that still has a process.
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    // The paths are empty when SetUp skipped before naming the cgroups. A plain rmdir is enough,
    // since the control files of a cgroup vanish with its directory.
    if (!cpu_dir_.empty()) rmdir(cpu_dir_.value().c_str());
    if (!memory_dir_.empty()) rmdir(memory_dir_.value().c_str());
  }

  // Starts a child that waits for a byte, runs |work| in the new cgroups,
  // reports with a byte and waits until its pipe closes.
  void StartChild(void (*work)()) {
    int to_child[2], from_child[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(from_child), 0);
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      // If the child kept its copy of the write end, it would hold its own input pipe open and the
      // loop below would never see the end of file.
      close(to_child[1]);
      close(from_child[0]);
      char byte;
      // Waits until the parent has moved this process into both cgroups, so that what the work
      // uses is charged there. The exit codes 2, 3 and, in TouchMemory, 4 tell which step failed.
      if (HANDLE_EINTR(read(to_child[0], &byte, 1)) != 1) _exit(2);
      work();
      if (HANDLE_EINTR(write(from_child[1], "d", 1)) != 1) _exit(3);
      // Keeps the process and its memory in the cgroups until EndChild closes the other end, which
      // makes read return 0.
      while (HANDLE_EINTR(read(to_child[0], &byte, 1)) > 0) {
      }
      _exit(0);
    }
    close(to_child[0]);
    // The child now holds the only write end, so its death closes the pipe and WaitForWork returns
    // false instead of blocking forever.
    close(from_child[1]);
    to_child_.reset(to_child[1]);
    from_child_.reset(from_child[0]);
    const std::string pid = base::NumberToString(child_);
    ASSERT_TRUE(base::WriteFile(cpu_dir_.Append("cgroup.procs"), pid));
    ASSERT_TRUE(base::WriteFile(memory_dir_.Append("cgroup.procs"), pid));
    ASSERT_EQ(write(to_child_.get(), "g", 1), 1);
  }

  // True when the child finished its work (false when it died first).
  bool WaitForWork() {
    char byte;
    return HANDLE_EINTR(read(from_child_.get(), &byte, 1)) == 1;
  }

  // Closing the pipe lets an idle child leave its loop and exit with 0. The result is the raw wait
  // status, for WIFSIGNALED and the like. With child_ back at -1, TearDown won't kill a pid that
  // has been reaped and may by then belong to another process.
  int EndChild() {
    to_child_.reset();
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    return status;
  }

  std::string name_;
  base::FilePath cpu_dir_;
  base::FilePath memory_dir_;
  pid_t child_ = -1;
  base::ScopedFD to_child_;
  base::ScopedFD from_child_;
  base::ScopedEnvironmentVariableOverride real_root_{"CGROUP_STANDIN_ROOT"};
};

// Anonymous memory is charged to a cgroup when a page is first written, not at mmap, so one byte
// is written every 4096 bytes; volatile keeps the compiler from dropping the stores. The mapping
// is left in place, so the charge lasts as long as the process.
void TouchMemory(size_t bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) _exit(4);
  volatile char* pages = static_cast<char*>(memory);
  for (size_t i = 0; i < bytes; i += 4096) pages[i] = 1;
}

void BurnCpuAndHoldMemory() {
  TouchMemory(16 * kMiB);
  // The clock counts CPU time of this process, not wall time, so on a busy machine the loop still
  // runs until 200 ms have really been used. The test can therefore demand at least 200000000 ns.
  timespec start, now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  do {
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  } while ((now.tv_sec - start.tv_sec) * 1000000000L +
               (now.tv_nsec - start.tv_nsec) <
           200000000L);
}

// Eight times the 32 MiB that the OOM test allows.
void ExceedTheLimit() { TouchMemory(256 * kMiB); }

TEST_F(RealCgroupTest, CpuAndMemoryOfAChildProcess) {
  EXPECT_FALSE(cgroup::CgroupHasProcesses(cpu_dir_));
  StartChild(&BurnCpuAndHoldMemory);
  ASSERT_TRUE(WaitForWork());
  EXPECT_TRUE(cgroup::CgroupHasProcesses(cpu_dir_));
  uint64_t cpu_ns = 0;
  ASSERT_TRUE(cgroup::ReadCgroupCpuTime(cpu_dir_, &cpu_ns));
  EXPECT_GE(cpu_ns, 200000000u);
  uint64_t bytes = 0;
  ASSERT_TRUE(cgroup::ReadCgroupMemUsage(memory_dir_, &bytes));
  EXPECT_GE(bytes, 16 * kMiB);
  std::string name;
  ASSERT_TRUE(cgroup::GetCgroupName(cgroup::paths::GetMemReportingPath(),
                                    memory_dir_, &name));
  EXPECT_EQ(name, name_);
  // EndChild also reaps the child, which is why the cgroup has to be empty right after it.
  EXPECT_EQ(EndChild(), 0);
  EXPECT_FALSE(cgroup::CgroupHasProcesses(cpu_dir_));
}

TEST_F(RealCgroupTest, OomEventFromASmallMemoryLimit) {
  ASSERT_TRUE(base::WriteFile(memory_dir_.Append("memory.limit_in_bytes"),
                              base::NumberToString(32 * kMiB)));
  // This limit covers memory plus swap and keeps the child from escaping into swap. It comes
  // second because the kernel refuses a value below the plain memory limit. The file is there only
  // when swap accounting is on.
  const base::FilePath memsw =
      memory_dir_.Append("memory.memsw.limit_in_bytes");
  if (base::PathExists(memsw)) {
    ASSERT_TRUE(base::WriteFile(memsw, base::NumberToString(32 * kMiB)));
  }
  EXPECT_TRUE(cgroup::GroupHasValidMemoryLimit(memory_dir_));

  OomEventMonitor monitor;
  ASSERT_TRUE(monitor.Init(name_));
  bool fired = true;
  ASSERT_TRUE(monitor.ReadEvent(&fired));
  EXPECT_FALSE(fired);

  StartChild(&ExceedTheLimit);
  EXPECT_FALSE(WaitForWork());  // Killed before it is done.
  int status = EndChild();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  // The child was killed and reaped above, so the OOM has already happened and this non-blocking
  // read needs no wait.
  ASSERT_TRUE(monitor.ReadEvent(&fired));
  EXPECT_TRUE(fired);
}

}  // namespace
}  // namespace ondrel::cgroupstats
