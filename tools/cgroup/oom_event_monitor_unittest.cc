#include "tools/cgroup/oom_event_monitor.h"

#include <unistd.h>

#include <cstdint>
#include <string>

#include "base/files/file_util.h"
#include "base/test/open_descriptors.h"
#include "gtest/gtest.h"
#include "tools/cgroup/test/fake_cgroup_tree.h"

namespace ondrel::cgroupstats {
namespace {

// Once registered, the kernel needs nothing but the eventfd: the monitor
// keeps that one descriptor, and a failed registration keeps none.
TEST(OomEventMonitorTest, KeepsOnlyTheEventfd) {
  FakeCgroupTree tree;
  const struct {
    const char* missing;
    bool registered;
    size_t kept;
  } cases[] = {
      {"", true, 1},
      {"cgroup.event_control", false, 0},
      {"memory.oom_control", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    const std::string name = std::string("app") + c.missing;
    const base::FilePath cgroup = tree.AddLimitedMemoryCgroup(name);
    if (*c.missing) {
      ASSERT_TRUE(base::DeleteFile(cgroup.Append(c.missing)));
    }
    OomEventMonitor monitor;
    const size_t before = base::test::OpenDescriptorCount();
    EXPECT_EQ(monitor.Init(name), c.registered);
    EXPECT_EQ(base::test::OpenDescriptorCount() - before, c.kept);
    if (!c.registered) continue;

    // The registration names the eventfd, which the kernel signals.
    const int event_fd = tree.RegisteredOomEventFd(cgroup);
    ASSERT_GE(event_fd, 0);
    bool fired = true;
    ASSERT_TRUE(monitor.ReadEvent(&fired));
    EXPECT_FALSE(fired);
    const uint64_t one = 1;
    ASSERT_EQ(write(event_fd, &one, sizeof(one)), 8);
    ASSERT_TRUE(monitor.ReadEvent(&fired));
    EXPECT_TRUE(fired);
  }
}

}  // namespace
}  // namespace ondrel::cgroupstats
