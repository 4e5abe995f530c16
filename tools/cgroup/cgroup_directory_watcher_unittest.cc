#include "tools/cgroup/cgroup_directory_watcher.h"

#include <string>
#include <vector>

#include "base/files/file_path_watcher_test_hooks.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/cgroup/test/fake_cgroup_tree.h"

namespace ondrel::cgroupstats {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class RecordingDelegate : public CgroupDirectoryWatcher::Delegate {
 public:
  explicit RecordingDelegate(const base::FilePath& root) : root_(root) {}

  void OnDirectoryAdded(const base::FilePath& path) override {
    Record("+", path);
  }
  void OnDirectoryRemoved(const base::FilePath& path) override {
    Record("-", path);
  }

  // Runs tasks until |count| events were seen (or a generous real-time
  // limit passes, which fails the test).
  void WaitForEvents(size_t count) {
    while (events_.size() < count) {
      base::RunLoop loop;
      quit_ = loop.QuitClosure();
      base::SingleThreadTaskRunner::GetCurrentDefault()->PostDelayedTask(
          FROM_HERE, loop.QuitClosure(), base::Seconds(10));
      size_t before = events_.size();
      loop.Run();
      if (events_.size() == before) break;
    }
    quit_.Reset();
  }

  std::vector<std::string> events_;

 private:
  void Record(const char* kind, const base::FilePath& path) {
    base::FilePath relative;
    root_.AppendRelativePath(path, &relative);
    events_.push_back(kind + relative.value());
    if (quit_) quit_.Run();
  }

  base::FilePath root_;
  base::RepeatingClosure quit_;
};

class CgroupDirectoryWatcherTest : public testing::Test {
 protected:
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::MainThreadType::IO};
  FakeCgroupTree tree_;
  RecordingDelegate delegate_{tree_.cpuacct()};
};

TEST_F(CgroupDirectoryWatcherTest, CgroupsComeAndGoWithTheirProcesses) {
  tree_.AddCgroup(tree_.cpuacct(), "", true);  // The root is never reported.
  tree_.AddCgroup(tree_.cpuacct(), "early", true);
  tree_.AddCgroup(tree_.cpuacct(), "empty", false);
  CgroupDirectoryWatcher watcher(&delegate_, tree_.cpuacct());
  watcher.Start();
  delegate_.WaitForEvents(1);
  EXPECT_THAT(delegate_.events_, ElementsAre("+early"));

  tree_.AddCgroup(tree_.cpuacct(), "sys/deep", true);
  delegate_.WaitForEvents(2);
  EXPECT_THAT(delegate_.events_, ElementsAre("+early", "+sys/deep"));

  // More changes rescan without reporting the same cgroup again.
  tree_.Write(tree_.cpuacct().Append("sys/deep"), "other", "x");
  tree_.SetHasProcess(tree_.cpuacct().Append("empty"), true);
  delegate_.WaitForEvents(3);
  EXPECT_THAT(delegate_.events_, ElementsAre("+early", "+sys/deep", "+empty"));

  // Losing the last process counts as gone, the directory still there.
  tree_.SetHasProcess(tree_.cpuacct().Append("early"), false);
  delegate_.WaitForEvents(4);
  ASSERT_TRUE(base::DeleteFile(tree_.cpuacct().Append("sys/deep/other")));
  ASSERT_TRUE(base::DeletePathRecursively(tree_.cpuacct().Append("sys")));
  delegate_.WaitForEvents(5);
  EXPECT_THAT(delegate_.events_, ElementsAre("+early", "+sys/deep", "+empty",
                                             "-early", "-sys/deep"));
}

TEST_F(CgroupDirectoryWatcherTest, MissingRootWatchesNothing) {
  const base::FilePath missing = tree_.cpuacct().Append("missing");
  CgroupDirectoryWatcher watcher(&delegate_, missing);
  watcher.Start();
  base::RunLoop().RunUntilIdle();
  tree_.AddCgroup(missing, "late", true);
  base::RunLoop().RunUntilIdle();
  EXPECT_THAT(delegate_.events_, IsEmpty());
}

class WatchLimit {
 public:
  WatchLimit() { base::internal::SetInotifyWatchLimitReachedForTesting(true); }
  ~WatchLimit() {
    base::internal::SetInotifyWatchLimitReachedForTesting(false);
  }
};

TEST_F(CgroupDirectoryWatcherTest, RefusedWatchStillScansOnce) {
  tree_.AddCgroup(tree_.cpuacct(), "early", true);
  base::test::ScopedLogCapture logs;
  WatchLimit limit;
  CgroupDirectoryWatcher watcher(&delegate_, tree_.cpuacct());
  watcher.Start();
  delegate_.WaitForEvents(1);
  EXPECT_THAT(delegate_.events_, ElementsAre("+early"));
  EXPECT_TRUE(logs.Contains(logging::LOGGING_ERROR,
                            "Failed to start watching for cgroups."));
}

TEST_F(CgroupDirectoryWatcherTest, WatchFailingLaterIsReArmedAndRescanned) {
  CgroupDirectoryWatcher watcher(&delegate_, tree_.cpuacct());
  watcher.Start();
  base::RunLoop().RunUntilIdle();
  base::test::ScopedLogCapture logs;
  {
    // The new directory cannot be watched: the error re-arms the watch
    // (refused too, once, with no busy loop) and rescans.
    WatchLimit limit;
    tree_.AddCgroup(tree_.cpuacct(), "late", true);
    delegate_.WaitForEvents(1);
  }
  EXPECT_THAT(delegate_.events_, ElementsAre("+late"));
  EXPECT_TRUE(logs.Contains(logging::LOGGING_ERROR,
                            "Failed to start watching for cgroups."));
}

}  // namespace
}  // namespace ondrel::cgroupstats
