/*
 * Drives FilePathWatcher against real files in a temporary directory and checks which changes it
 * reports, with which path, and on which sequence. A watcher's callback feeds a Recorder, whose
 * Wait spins the current thread's task loop until one more call arrives. To show that something is
 * not reported, tests put a second, sentinel watcher on the same change, wait for it, drain the
 * queue and only then look at the first recorder. The process-wide test hooks supply the simulated
 * watch limit, the walk counter and the kernel's watch list.
 */
#include "base/files/file_path_watcher.h"

#include <stdio.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_path_watcher_test_hooks.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_executor.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/scoped_temp_dir.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"

namespace base {
namespace {

// Records the calls of one watcher's callback; Wait runs the task loop
// until the next call arrives.
class Recorder {
 public:
  // Unretained leaves the lifetime to the test: no task that delivers a call may run once the
  // recorder is gone.
  FilePathWatcher::Callback Callback() {
    return BindRepeating(&Recorder::OnChange, Unretained(this));
  }

  // Runs tasks until the next call; a missing call fails the test after a
  // generous bound instead of hanging it.
  void Wait() {
    // A fatal failure returns from Wait alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // leave the test as well.
    ASSERT_TRUE(WaitAtMost(TimeDelta::FromSeconds(20))) << "no change reported";
  }

  // Runs tasks until the next call or until |bound| passes; whether a call
  // came.
  bool WaitAtMost(TimeDelta bound) {
    // Only calls recorded after this point count. One that was delivered earlier, for instance
    // while another recorder was waiting, does not satisfy this wait.
    const size_t seen = calls_.size();
    RunLoop loop;
    quit_ = loop.QuitClosure();
    // The delayed task stays queued when a call ends the loop early. That does no harm, because a
    // QuitClosure may be run after its RunLoop is gone.
    SequencedTaskRunner::GetCurrentDefault()->PostDelayedTask(
        FROM_HERE, loop.QuitClosure(), bound);
    loop.Run();
    // Outside a wait the closure is null, which OnChange takes to mean that there is no loop to
    // end.
    quit_ = RepeatingClosure();
    // The count decides, not the reason the loop ended, since the timeout and a call both quit it
    // the same way.
    return calls_.size() > seen;
  }

  // One callback invocation: the two arguments as the watcher passed them, and whether it ran on
  // the sequence the recorder was built on.
  struct Call {
    FilePath path;
    bool error;
    bool on_watch_sequence;
  };
  // Refers to the live vector, so a reference to an element, such as back(), holds only until the
  // next call is recorded.
  const std::vector<Call>& calls() const { return calls_; }

 private:
  // Records before quitting, so the size has already grown when WaitAtMost compares it. One task
  // may deliver several calls, so a single wait can add more than one entry.
  void OnChange(const FilePath& path, bool error) {
    calls_.push_back(Call{path, error,
                          SequencedTaskRunner::GetCurrentDefault() ==
                              watch_runner_});
    if (quit_) {
      quit_.Run();
    }
  }

  std::vector<Call> calls_;
  RepeatingClosure quit_;

 public:
  // Taken when the recorder is constructed, so the recorder has to be built on the thread that
  // calls Watch for on_watch_sequence to mean anything.
  scoped_refptr<SequencedTaskRunner> watch_runner_ =
      SequencedTaskRunner::GetCurrentDefault();
};

class FilePathWatcherTest : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs without its directory.
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }

  FilePath PathOf(const char* name) const {
    return temp_dir_.GetPath().Append(name);
  }

  // Waits for the sentinel's next call and then runs whatever else is
  // queued, so that every event of the same change has been delivered.
  void WaitAndSettle(Recorder& sentinel) {
    // On a timeout this returns before draining. Callers wrap WaitAndSettle itself, because the
    // failure ends only this helper.
    ASSERT_NO_FATAL_FAILURE(sentinel.Wait());
    RunLoop().RunUntilIdle();
  }

  // Gives the test thread its default task runner, which Recorder reads on construction. Declared
  // first, it outlives the directory, and the watchers local to a test body are gone before
  // either.
  SingleThreadTaskExecutor executor_;
  ScopedTempDir temp_dir_;
};

TEST_F(FilePathWatcherTest, ReportsChangesOfAFile) {
  const FilePath file = PathOf("file");
  FilePathWatcher watcher;
  Recorder recorder;
  // The file does not exist yet, so the first step also covers a target that appears after Watch.
  ASSERT_TRUE(
      watcher.Watch(file, FilePathWatcher::Type::kNonRecursive,
                    recorder.Callback()));

  // Each step: the change, then at least one call naming the file.
  const std::vector<std::function<bool()>> steps = {
      [&] { return WriteFile(file, "created"); },
      [&] { return WriteFile(file, "modified"); },
      [&] { return SetPosixFilePermissions(file, 0640); },
      [&] { return DeleteFile(file); },
      // Replaced by a rename, as atomic writers do.
      [&] {
        // The temporary file sits in the target's own directory because rename works only within
        // one file system.
        return WriteFile(PathOf("tmp"), "new") &&
               rename(PathOf("tmp").value().c_str(), file.value().c_str()) ==
                   0;
      },
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    ASSERT_TRUE(steps[i]()) << "step " << i;
    ASSERT_NO_FATAL_FAILURE(recorder.Wait());
    const Recorder::Call& call = recorder.calls().back();
    EXPECT_EQ(call.path, file) << "step " << i;
    EXPECT_FALSE(call.error) << "step " << i;
    EXPECT_TRUE(call.on_watch_sequence) << "step " << i;
  }
}

TEST_F(FilePathWatcherTest, NoticesTheTargetWhenItsDirectoriesAppearLater) {
  const FilePath dir = PathOf("a");
  const FilePath file = dir.Append("b").Append("file");
  FilePathWatcher watcher;
  Recorder recorder;
  // Not even the first directory of the path exists at this point, yet Watch has to succeed.
  ASSERT_TRUE(watcher.Watch(file, FilePathWatcher::Type::kNonRecursive,
                            recorder.Callback()));
  // Makes both "a" and "a/b". No task runs on this thread before Wait, so directories and file are
  // all in place by the time a call can be delivered.
  ASSERT_TRUE(CreateDirectory(file.DirName()));
  ASSERT_TRUE(WriteFile(file, "x"));
  ASSERT_NO_FATAL_FAILURE(recorder.Wait());
  EXPECT_EQ(recorder.calls().back().path, file);

  // Removing a directory on the way makes the target disappear.
  ASSERT_TRUE(DeletePathRecursively(dir));
  ASSERT_NO_FATAL_FAILURE(recorder.Wait());
  // The path is the watched target even though it was an ancestor that was deleted.
  EXPECT_EQ(recorder.calls().back().path, file);
}

TEST_F(FilePathWatcherTest, NonRecursiveSeesOnlyDirectEntries) {
  const FilePath dir = PathOf("dir");
  ASSERT_TRUE(CreateDirectory(dir.Append("sub")));
  FilePathWatcher watcher;
  Recorder recorder;
  ASSERT_TRUE(watcher.Watch(dir, FilePathWatcher::Type::kNonRecursive,
                            recorder.Callback()));
  // The recursive sentinel on the same directory does report the deep write. Its call shows that
  // the write has been noticed, which gives the recorder's silence a meaning.
  FilePathWatcher sentinel_watcher;
  Recorder sentinel;
  ASSERT_TRUE(sentinel_watcher.Watch(dir, FilePathWatcher::Type::kRecursive,
                                     sentinel.Callback()));

  ASSERT_TRUE(WriteFile(dir.Append("sub").Append("deep"), "x"));
  ASSERT_NO_FATAL_FAILURE(WaitAndSettle(sentinel));
  EXPECT_TRUE(recorder.calls().empty());

  // The positive half: the same recorder does hear of an entry directly in the directory, so the
  // silence above was not a dead watch.
  ASSERT_TRUE(WriteFile(dir.Append("direct"), "x"));
  ASSERT_NO_FATAL_FAILURE(recorder.Wait());
  EXPECT_EQ(recorder.calls().back().path, dir);
}

TEST_F(FilePathWatcherTest, RecursiveFollowsNewDirectoriesAndReportsTheRoot) {
  const FilePath root = PathOf("root");
  ASSERT_TRUE(CreateDirectory(root.Append("old")));
  FilePathWatcher watcher;
  Recorder recorder;
  ASSERT_TRUE(watcher.Watch(root, FilePathWatcher::Type::kRecursive,
                            recorder.Callback()));

  // "old" was there before Watch, so this covers the directories found at the start.
  ASSERT_TRUE(WriteFile(root.Append("old").Append("f"), "x"));
  ASSERT_NO_FATAL_FAILURE(recorder.Wait());
  EXPECT_EQ(recorder.calls().back().path, root);

  // Created after Watch, two levels at once.
  const FilePath fresh = root.Append("new").Append("inner");
  ASSERT_TRUE(CreateDirectory(fresh));
  ASSERT_NO_FATAL_FAILURE(recorder.Wait());
  // Drains what the new directories still have queued, so that the next Wait is met by the write
  // and not by a leftover call.
  RunLoop().RunUntilIdle();
  const size_t before = recorder.calls().size();
  ASSERT_TRUE(WriteFile(fresh.Append("f"), "x"));
  ASSERT_NO_FATAL_FAILURE(recorder.Wait());
  EXPECT_GT(recorder.calls().size(), before);
  EXPECT_EQ(recorder.calls().back().path, root);
  EXPECT_FALSE(recorder.calls().back().error);
}

// A directory made, moved or deleted below a large watched tree costs a
// look at that directory only, not a walk of the whole tree, and what is
// new there is followed.
TEST_F(FilePathWatcherTest, RecursiveWatchLooksOnlyAtWhatChanged) {
  // Large enough that walking the whole tree again stands out against the limit of 5 entries
  // checked below.
  constexpr int kOldDirectories = 40;
  const struct {
    const char* what;
    std::function<void(const FilePath& root, const FilePath& outside)> change;
    const char* written_after;  // "": nothing to write in
  } cases[] = {
      {"made at the top",
       [](const FilePath& root, const FilePath&) {
         ASSERT_TRUE(CreateDirectory(root.Append("new")));
       },
       "new"},
      {"made two levels deep at once",
       [](const FilePath& root, const FilePath&) {
         // "old3" is already watched, so "deep" is the new entry there. "er" can exist before
         // "deep" has a watch and then raises no event of its own; it has to be found by looking
         // into "deep".
         ASSERT_TRUE(CreateDirectory(root.Append("old3/deep/er")));
       },
       "old3/deep/er"},
      {"moved in with what it holds",
       [](const FilePath& root, const FilePath& outside) {
         // The contents are made before the move. inotify reports the moved directory only, so "a"
         // and "a/b" have to be found by listing it.
         ASSERT_TRUE(CreateDirectory(outside.Append("a/b")));
         ASSERT_EQ(rename(outside.value().c_str(),
                          root.Append("moved").value().c_str()),
                   0);
       },
       "moved/a/b"},
      {"deleted",
       [](const FilePath& root, const FilePath&) {
         ASSERT_TRUE(DeletePathRecursively(root.Append("old5")));
       },
       ""},
      {"deleted and made again",
       [](const FilePath& root, const FilePath&) {
         // The same name comes back as a different directory. The kernel drops the watch of the
         // deleted one, so the new "old7" and its "sub" need watches of their own.
         ASSERT_TRUE(DeletePathRecursively(root.Append("old7")));
         ASSERT_TRUE(CreateDirectory(root.Append("old7/sub")));
       },
       "old7/sub"},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Gives each case its own tree in the shared temporary directory: the third case uses "root2"
    // and "outside2".
    const std::string suffix = std::to_string(round++);
    const FilePath root = temp_dir_.GetPath().Append("root" + suffix);
    const FilePath outside = temp_dir_.GetPath().Append("outside" + suffix);
    for (int i = 0; i < kOldDirectories; ++i) {
      ASSERT_TRUE(CreateDirectory(root.Append("old" + std::to_string(i))));
    }
    FilePathWatcher watcher;
    Recorder recorder;
    ASSERT_TRUE(watcher.Watch(root, FilePathWatcher::Type::kRecursive,
                              recorder.Callback()));

    // Read after Watch, so the initial walk of the 40 directories is left out. The counter covers
    // the whole process, hence the difference and not the absolute value.
    const size_t walked_before = internal::DirectoriesWalkedForTesting();
    c.change(root, outside);
    ASSERT_NO_FATAL_FAILURE(recorder.Wait());
    RunLoop().RunUntilIdle();
    // Listing the whole root again would add at least 39 entries, even after the case that deletes
    // one. The queue is drained first so that late handling is counted too.
    EXPECT_LT(internal::DirectoriesWalkedForTesting() - walked_before, 5u);

    if (*c.written_after) {
      const size_t before = recorder.calls().size();
      ASSERT_TRUE(WriteFile(root.Append(c.written_after).Append("f"), "x"));
      ASSERT_NO_FATAL_FAILURE(recorder.Wait());
      EXPECT_GT(recorder.calls().size(), before);
    }
  }
}

// The inode of |path|, 0 when it cannot be read.
ino_t InodeOf(const FilePath& path) {
  struct stat info;
  // lstat does not follow a symbolic link, so a link yields its own inode and not that of its
  // target.
  return lstat(path.value().c_str(), &info) == 0 ? info.st_ino : 0;
}

// Bursts of directory changes that the watcher handles only after all of
// them: afterwards every directory of the tree holds a watch, none outside
// it does, and a write in each is reported.
TEST_F(FilePathWatcherTest, RecursiveWatchFollowsBurstsOfDirectoryChanges) {
  constexpr int kChanges = 20;
  // A null |before| means that the kind needs nothing prepared; the loop that runs it checks for
  // that.
  struct Kind {
    const char* what;
    // Made before watching, for change |i|.
    std::function<void(const FilePath& root, int i)> before;
    std::function<void(const FilePath& root, const FilePath& outside, int i)>
        change;
  };
  const auto name = [](const char* prefix, int i) {
    return std::string(prefix) + std::to_string(i);
  };
  // |root| and |outside| share the temporary directory, so these renames stay on one file system.
  // ASSERT_EQ returns from the lambda only; the caller's ASSERT_NO_FATAL_FAILURE ends the test.
  const auto move = [](const FilePath& from, const FilePath& to) {
    ASSERT_EQ(rename(from.value().c_str(), to.value().c_str()), 0)
        << from << " -> " << to;
  };
  // Each directory that moves holds one below it, which moves along.
  const auto make_moving = [&](const FilePath& root, int i) {
    ASSERT_TRUE(
        CreateDirectory(root.Append("a").Append(name("x", i)).Append("sub")));
  };
  const Kind kinds[] = {
      {"nested mkdir -p", nullptr,
       [&](const FilePath& root, const FilePath&, int i) {
         // Four nested directories per change, such as n3, n3/a, n3/a/b and n3/a/b/c. Those made
         // before their parent has a watch raise no event.
         ASSERT_TRUE(
             CreateDirectory(root.Append(name("n", i)).Append("a/b/c")));
       }},
      {"made and removed at once", nullptr,
       [&](const FilePath& root, const FilePath&, int i) {
         // The directory may be gone when the event for its creation is handled. That must neither
         // stop the watcher nor leave anything behind.
         const FilePath dir = root.Append(name("m", i));
         ASSERT_TRUE(CreateDirectory(dir.Append("sub")));
         ASSERT_TRUE(DeletePathRecursively(dir));
       }},
      {"renamed in", nullptr,
       [&](const FilePath& root, const FilePath& outside, int i) {
         ASSERT_TRUE(
             CreateDirectory(outside.Append(name("in", i)).Append("sub")));
         move(outside.Append(name("in", i)), root.Append(name("in", i)));
       }},
      {"moved across new parents", make_moving,
       [&](const FilePath& root, const FilePath&, int i) {
         // The destination parent is itself new. If it has no watch yet when the rename happens,
         // the kernel reports only the departure from "a", and the arrival has to be found by
         // listing the new parent.
         ASSERT_TRUE(CreateDirectory(root.Append(name("b", i))));
         move(root.Append("a").Append(name("x", i)),
              root.Append(name("b", i)).Append("x"));
       }},
      {"renamed within a parent", make_moving,
       [&](const FilePath& root, const FilePath&, int i) {
         // inotify watches belong to the inode and survive a rename, so those on the directory and
         // its "sub" stay in place while the paths they stand for change from a/x3 to a/y3.
         move(root.Append("a").Append(name("x", i)),
              root.Append("a").Append(name("y", i)));
       }},
      {"renamed out", make_moving,
       [&](const FilePath& root, const FilePath& outside, int i) {
         // Succeeds again for each later change, when the directory already exists. The watches
         // move out along with the directories, and "sub" raises no event of its own, so the
         // watcher has to drop both.
         ASSERT_TRUE(CreateDirectory(outside));
         move(root.Append("a").Append(name("x", i)),
              outside.Append(name("x", i)));
       }},
  };
  int round = 0;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    const std::string suffix = std::to_string(round++);
    const FilePath root = temp_dir_.GetPath().Append("root" + suffix);
    const FilePath outside = temp_dir_.GetPath().Append("outside" + suffix);
    ASSERT_TRUE(CreateDirectory(root.Append("a")));
    // Runs before Watch, so the prepared directories already hold watches when the burst moves
    // them.
    for (int i = 0; i < kChanges && kind.before; ++i) kind.before(root, i);
    FilePathWatcher watcher;
    Recorder recorder;
    ASSERT_TRUE(watcher.Watch(root, FilePathWatcher::Type::kRecursive,
                              recorder.Callback()));

    // No task runs on this thread between the changes, so the watcher has to cope with events
    // whose paths later changes have already made stale.
    for (int i = 0; i < kChanges; ++i) {
      ASSERT_NO_FATAL_FAILURE(kind.change(root, outside, i));
    }
    // Everything the burst caused has been handled once a change made
    // after it has been reported.
    FilePathWatcher sentinel_watcher;
    Recorder sentinel;
    const FilePath settled = root.Append("settled");
    ASSERT_TRUE(sentinel_watcher.Watch(
        settled, FilePathWatcher::Type::kNonRecursive, sentinel.Callback()));
    ASSERT_TRUE(WriteFile(settled, "x"));
    ASSERT_NO_FATAL_FAILURE(WaitAndSettle(sentinel));

    // The enumerator yields only what lies below the root, so the root is added by hand. For the
    // first kind this makes 82 directories: the root, "a" and 20 times 4 nested ones.
    std::vector<FilePath> tree = {root};
    FileEnumerator dirs(root, true, FileEnumerator::DIRECTORIES);
    for (FilePath dir = dirs.Next(); !dir.empty(); dir = dirs.Next()) {
      tree.push_back(dir);
    }
    std::set<ino_t> expected;
    for (const FilePath& dir : tree) expected.insert(InodeOf(dir));
    // The directories on the way to the root are watched too.
    for (FilePath dir = root.DirName(); dir != dir.DirName();
         dir = dir.DirName()) {
      expected.insert(InodeOf(dir));
    }
    // The loop above stops at "/", which is its own DirName, before inserting it.
    expected.insert(InodeOf(FilePath("/")));
    // Covers every watcher of the process, the sentinel included. Its directories lead to the root
    // as well, so they are among the expected ones.
    const std::set<ino_t> watched = internal::InotifyWatchedInodesForTesting();
    std::vector<FilePath> unwatched;
    for (const FilePath& dir : tree) {
      // Only directories of the tree must be watched. The ancestors are merely allowed, so a
      // missing one is not counted here.
      if (!watched.count(InodeOf(dir))) unwatched.push_back(dir);
    }
    // The message is evaluated only when the check fails, and then the list has a first element.
    EXPECT_EQ(unwatched.size(), 0u)
        << unwatched.size() << " of " << tree.size()
        << " directories unwatched, the first " << unwatched.front();
    size_t left_behind = 0;
    // Adds one for each watched inode that is not expected. For "renamed out" this would reach 40,
    // 20 moved directories and their 20 "sub", if none of their watches were dropped.
    for (ino_t inode : watched) left_behind += expected.count(inode) == 0;
    EXPECT_EQ(left_behind, 0u) << "watches on directories outside the tree";

    // And the watches reach the watcher: a write in each directory is
    // reported (the first one that is not ends the check).
    for (const FilePath& dir : tree) {
      ASSERT_TRUE(WriteFile(dir.Append("probe"), "x"));
      // WaitAtMost reports a timeout without failing by itself, so the failure message can name
      // the directory that went unnoticed.
      ASSERT_TRUE(recorder.WaitAtMost(TimeDelta::FromSeconds(5)))
          << "no change reported for a write in " << dir;
    }
  }
}

TEST_F(FilePathWatcherTest, DestructionStopsNotifications) {
  const FilePath file = PathOf("file");
  auto watcher = std::make_unique<FilePathWatcher>();
  Recorder recorder;
  ASSERT_TRUE(watcher->Watch(file, FilePathWatcher::Type::kNonRecursive,
                             recorder.Callback()));

  // A second watcher on another thread tells when the change was seen,
  // while this thread runs no tasks.
  Thread other("other_watcher");
  ASSERT_TRUE(other.Start());
  WaitableEvent seen(WaitableEvent::ResetPolicy::AUTOMATIC,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  // Written on the other thread and read here only after watching.Wait(), which orders the two
  // accesses.
  FilePathWatcher* other_watcher = nullptr;
  WaitableEvent watching(WaitableEvent::ResetPolicy::AUTOMATIC,
                         WaitableEvent::InitialState::NOT_SIGNALED);
  other.task_runner()->PostTask(
      FROM_HERE, BindOnce(
                     [](const FilePath& file, FilePathWatcher** out,
                        WaitableEvent* seen, WaitableEvent* watching) {
                       *out = new FilePathWatcher();
                       // EXPECT and not ASSERT: an early return would skip the Signal below and
                       // leave the test thread blocked for good.
                       EXPECT_TRUE((*out)->Watch(
                           file, FilePathWatcher::Type::kNonRecursive,
                           BindRepeating(
                               [](WaitableEvent* seen, const FilePath&,
                                  bool) { seen->Signal(); },
                               seen)));
                       watching->Signal();
                     },
                     file, &other_watcher, &seen, &watching));
  // Both watchers must be in place before the write, or |seen| might never be signalled.
  watching.Wait();

  // The change is seen, and this watcher's task for it is queued, but the
  // watcher goes before the task runs: nothing is reported.
  ASSERT_TRUE(WriteFile(file, "x"));
  // Blocks without running tasks, so a call meant for |recorder| cannot be delivered before the
  // watcher is destroyed.
  seen.Wait();
  watcher.reset();
  // Runs the task left in the queue, which is the moment a stale notification would show up.
  RunLoop().RunUntilIdle();
  EXPECT_TRUE(recorder.calls().empty());

  // The other watcher is deleted on the thread that created it and started its watch.
  other.task_runner()->PostTask(
      FROM_HERE,
      BindOnce([](FilePathWatcher* watcher) { delete watcher; },
               other_watcher));
  // Runs the posted deletion before the thread ends. It has to come before |seen| goes out of
  // scope, since the other watcher's callback points to it.
  other.Stop();
}

TEST_F(FilePathWatcherTest, WatchAgainReplacesTheTarget) {
  const FilePath first = PathOf("first");
  const FilePath second = PathOf("second");
  FilePathWatcher watcher;
  Recorder recorder;
  ASSERT_TRUE(watcher.Watch(first, FilePathWatcher::Type::kNonRecursive,
                            recorder.Callback()));
  ASSERT_TRUE(watcher.Watch(second, FilePathWatcher::Type::kNonRecursive,
                            recorder.Callback()));
  FilePathWatcher sentinel_watcher;
  Recorder sentinel;
  // Watches the abandoned target, so its call proves that the write to |first| was noticed while
  // |recorder| stayed silent.
  ASSERT_TRUE(sentinel_watcher.Watch(first,
                                     FilePathWatcher::Type::kNonRecursive,
                                     sentinel.Callback()));

  ASSERT_TRUE(WriteFile(first, "x"));
  ASSERT_NO_FATAL_FAILURE(WaitAndSettle(sentinel));
  EXPECT_TRUE(recorder.calls().empty());

  ASSERT_TRUE(WriteFile(second, "x"));
  ASSERT_NO_FATAL_FAILURE(recorder.Wait());
  EXPECT_EQ(recorder.calls().back().path, second);
}

TEST_F(FilePathWatcherTest, ErrorStopsWatchingUntilWatchIsCalledAgain) {
  const FilePath file = PathOf("a").Append("file");
  FilePathWatcher watcher;
  Recorder recorder;
  ASSERT_TRUE(watcher.Watch(file, FilePathWatcher::Type::kNonRecursive,
                            recorder.Callback()));

  // The directory appearing needs a new watch, which fails.
  internal::SetInotifyWatchLimitReachedForTesting(true);
  ASSERT_TRUE(CreateDirectory(file.DirName()));
  ASSERT_NO_FATAL_FAILURE(recorder.Wait());
  // Lifted only after the wait: the new watch is attempted when the event is handled, which may be
  // well after CreateDirectory returns. The sentinel below also needs it lifted to start.
  internal::SetInotifyWatchLimitReachedForTesting(false);
  ASSERT_EQ(recorder.calls().size(), 1u);
  EXPECT_EQ(recorder.calls().back().path, file);
  EXPECT_TRUE(recorder.calls().back().error);

  // Nothing more is reported after the error...
  FilePathWatcher sentinel_watcher;
  Recorder sentinel;
  ASSERT_TRUE(sentinel_watcher.Watch(file,
                                     FilePathWatcher::Type::kNonRecursive,
                                     sentinel.Callback()));
  ASSERT_TRUE(WriteFile(file, "x"));
  ASSERT_NO_FATAL_FAILURE(WaitAndSettle(sentinel));
  // Still the one error call, although the sentinel has seen the file appear.
  EXPECT_EQ(recorder.calls().size(), 1u);

  // ...until Watch is called again.
  ASSERT_TRUE(watcher.Watch(file, FilePathWatcher::Type::kNonRecursive,
                            recorder.Callback()));
  ASSERT_TRUE(WriteFile(file, "y"));
  ASSERT_NO_FATAL_FAILURE(recorder.Wait());
  EXPECT_FALSE(recorder.calls().back().error);

  // A watch that cannot start at all is refused.
  internal::SetInotifyWatchLimitReachedForTesting(true);
  FilePathWatcher refused;
  EXPECT_FALSE(refused.Watch(file, FilePathWatcher::Type::kNonRecursive,
                             recorder.Callback()));
  // The switch is shared by the whole process, so leaving it on would make watches in later tests
  // fail.
  internal::SetInotifyWatchLimitReachedForTesting(false);
}

// Re-arming from inside the error callback, as a watcher that must not go
// deaf does.
TEST_F(FilePathWatcherTest, WatchFromTheErrorCallback) {
  const FilePath dir = PathOf("root");
  ASSERT_TRUE(CreateDirectory(dir));
  FilePathWatcher watcher;
  Recorder recorder;
  FilePathWatcher::Callback rearm;
  // The callback is bound to the address of |rearm| while that is still empty. This works because
  // the pointer is followed only when a call arrives, after the assignment.
  rearm = BindRepeating(
      [](FilePathWatcher* watcher, FilePathWatcher::Callback* self,
         Recorder* recorder, const FilePath& path, bool error) {
        // Recording ends the waiting loop only after the current task, so the new Watch below is
        // complete when Wait returns.
        recorder->Callback().Run(path, error);
        if (error) {
          // Must come before Watch, which would otherwise run into the same simulated limit.
          internal::SetInotifyWatchLimitReachedForTesting(false);
          EXPECT_TRUE(watcher->Watch(path, FilePathWatcher::Type::kRecursive,
                                     *self));
        }
      },
      &watcher, &rearm, &recorder);
  ASSERT_TRUE(watcher.Watch(dir, FilePathWatcher::Type::kRecursive, rearm));

  // Switched on after the first Watch, so that one succeeds and only the watch for "sub" fails.
  internal::SetInotifyWatchLimitReachedForTesting(true);
  ASSERT_TRUE(CreateDirectory(dir.Append("sub")));
  ASSERT_NO_FATAL_FAILURE(recorder.Wait());
  EXPECT_TRUE(recorder.calls().back().error);

  // "sub" is the directory whose watch failed. A report from inside it shows that watching again
  // covered the whole tree, not just the root.
  ASSERT_TRUE(WriteFile(dir.Append("sub").Append("f"), "x"));
  ASSERT_NO_FATAL_FAILURE(recorder.Wait());
  EXPECT_EQ(recorder.calls().back().path, dir);
  EXPECT_FALSE(recorder.calls().back().error);
}

TEST_F(FilePathWatcherTest, RefusesARelativePath) {
  FilePathWatcher watcher;
  Recorder recorder;
  // The refusal shows in the return value alone; no task runs here, so the recorder is not
  // consulted.
  EXPECT_FALSE(watcher.Watch(FilePath("relative/path"),
                             FilePathWatcher::Type::kNonRecursive,
                             recorder.Callback()));
}

}  // namespace
}  // namespace base
