/*
 * Runs CgroupDirectoryWatcher on a fake cgroup tree and compares the exact sequence of added and
 * removed cgroups it reports. A recording delegate turns each callback into a string such as
 * "+app" and ends the run loop in which the test waits. Notifications are handled on the test's
 * own thread, so nothing is reported until a test runs its loop; the burst test relies on this to
 * pile up changes first. The last two tests switch on a hook that refuses new inotify watches and
 * check that scanning goes on without them.
 */
#include "tools/cgroup/cgroup_directory_watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "base/files/file_path_watcher_test_hooks.h"
#include "base/files/file_path_watcher.h"
#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "base/threading/thread.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tools/cgroup/test/fake_cgroup_tree.h"

namespace ondrel::cgroupstats {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// |events_| is not cleared between steps, so the counts given to WaitForEvents() are totals since
// the start of the test.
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
      // A quit closure belongs to one RunLoop, so each pass stores a fresh one. A timeout left
      // over from an earlier pass can't end a later loop for the same reason.
      quit_ = loop.QuitClosure();
      base::SingleThreadTaskRunner::GetCurrentDefault()->PostDelayedTask(
          FROM_HERE, loop.QuitClosure(), base::Seconds(10));
      size_t before = events_.size();
      loop.Run();
      // No new event means the timeout ended the loop. The wait just stops here; the caller's
      // check of |events_| is what fails.
      if (events_.size() == before) break;
    }
    quit_.Reset();
  }

  std::vector<std::string> events_;
  // Runs once, during the scan, on the next cgroup added.
  base::RepeatingClosure on_added_;

 private:
  void Record(const char* kind, const base::FilePath& path) {
    base::FilePath relative;
    // For the root itself |relative| stays empty, so a report of the root would show up as a bare
    // "+" and break the expected list.
    root_.AppendRelativePath(path, &relative);
    events_.push_back(kind + relative.value());
    // The member is emptied before the closure runs, so a further "+" can't run it again.
    if (*kind == '+' && on_added_) std::exchange(on_added_, {}).Run();
    if (quit_) quit_.Run();
  }

  base::FilePath root_;
  base::RepeatingClosure quit_;
};

class CgroupDirectoryWatcherTest : public testing::Test {
 protected:
  // The IO type gives the main thread a message pump that can watch file descriptors. Time is
  // real, not mocked, so the limits in WaitForEvents() are real seconds.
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
  // Waiting before the deletions makes sure that the fourth event comes from the lost process and
  // not from a removed directory.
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
  // The root appears only after Start(), and the watcher is expected not to pick it up.
  tree_.AddCgroup(missing, "late", true);
  base::RunLoop().RunUntilIdle();
  EXPECT_THAT(delegate_.events_, IsEmpty());
}

// Counts the scans that look at one cgroup: each reads its cgroup.procs.
class ScanCounter {
 public:
  // Non-blocking, so that Take() can read until the queue is empty and then return instead of
  // hanging.
  explicit ScanCounter(const base::FilePath& cgroup)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Watching the directory makes each event carry the name of the file opened in it. Opening for
    // writing counts too, so a test must not write this cgroup's cgroup.procs while counting.
    EXPECT_GE(inotify_add_watch(fd_.get(), cgroup.value().c_str(), IN_OPEN),
              0);
  }

  // Scans since the last call.
  int Take() {
    int scans = 0;
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = read(fd_.get(), buffer, sizeof(buffer))) > 0) {
      for (ssize_t offset = 0; offset < n;) {
        const auto* event = reinterpret_cast<inotify_event*>(buffer + offset);
        // An event on the directory itself has no name and a |len| of 0.
        if (event->len && std::string(event->name) == "cgroup.procs") ++scans;
        // Records vary in size: the name is padded with zeros, so "cgroup.procs" takes 16 bytes
        // after the 16-byte header and the next record starts 32 bytes on.
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return scans;
  }

 private:
  base::ScopedFD fd_;
};

// Blocks until the inotify reader has handed out a change written after
// others: the notifications of those are then queued for this thread, none
// of them handled yet. A watcher on another thread tells.
void WaitUntilQueued(const base::FilePath& marker) {
  base::Thread other("sentinel");
  ASSERT_TRUE(other.Start());
  base::WaitableEvent watching;
  base::WaitableEvent seen;
  base::FilePathWatcher* sentinel = nullptr;
  other.task_runner()->PostTask(
      FROM_HERE,
      base::BindOnce(
          [](const base::FilePath& marker, base::FilePathWatcher** sentinel,
             base::WaitableEvent* seen, base::WaitableEvent* watching) {
            *sentinel = new base::FilePathWatcher();
            EXPECT_TRUE((*sentinel)->Watch(
                marker, base::FilePathWatcher::Type::kNonRecursive,
                base::BindRepeating(
                    [](base::WaitableEvent* seen, const base::FilePath&,
                       bool) { seen->Signal(); },
                    seen)));
            watching->Signal();
          },
          marker, &sentinel, &seen, &watching));
  // The marker must not be written before the watch exists, or its change would go unseen and the
  // wait below would time out.
  watching.Wait();
  ASSERT_TRUE(base::WriteFile(marker, "x"));
  EXPECT_TRUE(seen.TimedWait(base::Seconds(20)));
  // The watcher is deleted on the thread that created and armed it.
  other.task_runner()->PostTask(
      FROM_HERE, base::BindOnce([](base::FilePathWatcher* sentinel) {
        delete sentinel;
      }, sentinel));
  // Runs the deletion and joins the thread before the events on this stack go away.
  other.Stop();
}

TEST_F(CgroupDirectoryWatcherTest, ABurstOfChangesCostsOneScan) {
  const base::FilePath app = tree_.AddCgroup(tree_.cpuacct(), "app", true);
  CgroupDirectoryWatcher watcher(&delegate_, tree_.cpuacct());
  watcher.Start();
  delegate_.WaitForEvents(1);
  // Lets the scans caused by the setup finish, so that the counter starts from a quiet watcher.
  base::RunLoop().RunUntilIdle();
  ScanCounter scans(app);

  // Fifty changes come in before the watcher's thread gets to any of them.
  for (int i = 0; i < 50; ++i)
    tree_.Write(app, "other", std::to_string(i));
  // This blocks the main thread without running its tasks, so all the changes are still unhandled
  // when it returns.
  ASSERT_NO_FATAL_FAILURE(WaitUntilQueued(tree_.cpuacct().Append("marker")));
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(scans.Take(), 1);

  // A change while a scan runs is not lost in it.
  tree_.AddCgroup(tree_.cpuacct(), "first", true);
  tree_.AddCgroup(tree_.cpuacct(), "second", false);
  // Runs inside the scan that reports "first". That scan may already have passed "second", so the
  // new process must lead to another scan for the third event to come.
  delegate_.on_added_ = base::BindRepeating(
      [](FakeCgroupTree* tree) {
        tree->SetHasProcess(tree->cpuacct().Append("second"), true);
      },
      &tree_);
  delegate_.WaitForEvents(3);
  EXPECT_THAT(delegate_.events_, ElementsAre("+app", "+first", "+second"));
}

// Bound to a scope so that the hook is off again for later tests, even when an assertion leaves
// the test early.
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
  // Set before Start(), so the very first watch is refused; "early" can then be found only by the
  // scan.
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
  // Arms the watch while watches are still allowed, so that the refusal below strikes a running
  // watcher.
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
