/*
 * Exercises the dump directory on a real file system: how its path is found and spelled, how its
 * lock excludes a second holder, and what clearing leaves behind. The path tests compare text
 * only, so the directories they name need not exist. The lock and clear tests share a fixture
 * whose directory is missing at the start, and each builds just the state it needs before it calls
 * the code. Two lock objects in one process stand in for two processes, which lets one thread play
 * both sides without waiting, as long as the side expected to fail uses TryLock or
 * ClearDumpDirectory rather than Lock.
 */
#include "crash/linux/dump_directory.h"

#include <sys/stat.h>

#include <string>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using ::testing::Contains;
using ::testing::StartsWith;

// Follows links, and gives 0 when the path cannot be examined, so it is meant for a file known to
// exist.
ino_t InodeOf(const base::FilePath& path) {
  struct stat info = {};
  stat(path.value().c_str(), &info);
  return info.st_ino;
}

class DumpDirectoryTest : public ::testing::Test {
 protected:
  // Neither "data" nor "minidumps" is created here, so a test that locks dir_ also checks that
  // missing parents are made.
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    dir_ = temp_dir_.GetPath().Append("data/minidumps");
  }

  base::ScopedTempDir temp_dir_;
  base::FilePath dir_;
};

TEST_F(DumpDirectoryTest, DirectoryFromSwitchOrHome) {
  const std::string home = temp_dir_.GetPath().Append("home").value();
  base::ScopedEnvironmentVariableOverride home_override("HOME", home);
  struct Case {
    const char* value;  // null: no switch
    std::string directory;
  };
  // The value and the expected directory differ in three ways: no switch and an empty one both
  // fall back to the default name, a relative value lands below HOME and not below the current
  // directory, and an absolute one ignores HOME.
  const Case kCases[] = {
      {nullptr, home + "/minidumps"},
      {"", home + "/minidumps"},
      {"/data/glent/minidumps", "/data/glent/minidumps"},
      {"dumps", home + "/dumps"},
      // Normalised once, so entry paths compare by what they name.
      {"/data/glent//minidumps/", "/data/glent/minidumps"},
      {"/data/./glent/minidumps/.", "/data/glent/minidumps"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.directory);
    // Restores the process command line at the end of each round; otherwise the switch of one case
    // would still be set in the next.
    base::test::ScopedCommandLine command_line;
    // An empty value still appends the switch, which keeps that case apart from the one with no
    // switch.
    if (c.value) {
      command_line.GetProcessCommandLine()->AppendSwitchASCII(
          kMinidumpPathSwitch, c.value);
    }
    EXPECT_EQ(GetDumpDirectory().value(), c.directory);
  }
}

TEST(NormalizeDumpPathTest, SpellingsOfOneDirectory) {
  base::FilePath current;
  ASSERT_TRUE(base::GetCurrentDirectory(&current));
  struct Case {
    const char* path;
    std::string normalized;
  };
  // The root keeps its single separator, since dropping it would leave an empty path, and an empty
  // path means the current directory, as the last case shows.
  const Case kCases[] = {
      {"/d", "/d"},
      {"/d/", "/d"},
      {"//d//e///", "/d/e"},
      {"/d/./e/.", "/d/e"},
      {"/", "/"},
      {"/./", "/"},
      // Purely textual: ".." is kept, it may cross a link.
      {"/d/../e", "/d/../e"},
      {"rel/x", current.value() + "/rel/x"},
      {"", current.value()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(NormalizeDumpPath(base::FilePath(c.path)).value(), c.normalized);
  }
}

// Works within one process because flock ties the lock to the open descriptor. With fcntl record
// locks, which belong to the process, the second object would not be refused.
TEST_F(DumpDirectoryTest, LockCreatesTheDirectoryAndExcludesOthers) {
  DumpDirectoryLock first(dir_);
  DumpDirectoryLock second(dir_);
  ASSERT_TRUE(first.Lock());
  EXPECT_GE(first.lockfile_fd(), 0);
  // Starts at -1 so that the 0 expected below can only come from the file.
  int64_t size = -1;
  ASSERT_TRUE(base::GetFileSize(dir_.Append("lockfile"), &size));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(first.metadata_path(), dir_.Append("metadata"));
  EXPECT_FALSE(base::PathExists(first.metadata_path()));

  // Capturing starts after the first lock is taken, so the empty log speaks for the refused
  // TryLock alone.
  base::test::ScopedLogCapture log;
  EXPECT_FALSE(second.TryLock());
  EXPECT_TRUE(log.records().empty());
  first.Unlock();
  EXPECT_EQ(first.lockfile_fd(), -1);
  // The roles are now swapped: an object that was refused can try again, and one that has unlocked
  // is refused in its turn.
  EXPECT_TRUE(second.TryLock());
  EXPECT_FALSE(first.TryLock());
}

TEST_F(DumpDirectoryTest, LockFailures) {
  // A file where the directory's parent should be.
  ASSERT_TRUE(base::WriteFile(temp_dir_.GetPath().Append("data"), "x"));
  // Stays in place for both failures, so the second check finds the lines of the first as well;
  // hence Contains and not a comparison of the whole log.
  base::test::ScopedLogCapture log;
  DumpDirectoryLock no_dir(dir_);
  EXPECT_FALSE(no_dir.Lock());
  EXPECT_FALSE(no_dir.is_locked());
  // Only the start is compared, because the line goes on with an error text that comes from the
  // system.
  EXPECT_THAT(testing_support::LogLines(log),
              Contains(StartsWith("ERROR: Failed to create directory " +
                                  dir_.value() + ". error = ")));

  // A directory where the lock file should be.
  const base::FilePath other = temp_dir_.GetPath().Append("other");
  // Opening a directory for writing fails for root too, whereas a test built on file permissions
  // would not fail there.
  ASSERT_TRUE(base::CreateDirectory(other.Append("lockfile")));
  DumpDirectoryLock no_file(other);
  EXPECT_FALSE(no_file.Lock());
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("ERROR: open lockfile failed " +
                       other.Append("lockfile").value()));
}

TEST_F(DumpDirectoryTest, ClearKeepsOnlyAnEmptyLockFile) {
  // Also creates dir_ itself, which the files written next rely on. The nested file makes clearing
  // go below the top level.
  ASSERT_TRUE(base::CreateDirectory(dir_.Append("attachments")));
  ASSERT_TRUE(base::WriteFile(dir_.Append("attachments/a.txt"), "a"));
  ASSERT_TRUE(base::WriteFile(dir_.Append("123.dmp"), "dump"));
  ASSERT_TRUE(base::WriteFile(dir_.Append("metadata"), "{}"));
  ASSERT_TRUE(base::WriteFile(dir_.Append("lockfile"), "{\"dump\":\"x\"}\n"));
  // The link points out of the directory, so following it while clearing would destroy a file that
  // does not belong there. The target is written just afterwards; a link may be made before its
  // target exists.
  ASSERT_TRUE(base::CreateSymbolicLink(temp_dir_.GetPath().Append("outside"),
                                       dir_.Append("link")));
  ASSERT_TRUE(base::WriteFile(temp_dir_.GetPath().Append("outside"), "keep"));
  const ino_t lockfile_inode = InodeOf(dir_.Append("lockfile"));

  // Someone else holds the lock: nothing is touched.
  {
    // Its scope ends before the second attempt: the destructor releases the lock, without which
    // that call would be refused too.
    DumpDirectoryLock holder(dir_);
    ASSERT_TRUE(holder.Lock());
    EXPECT_FALSE(ClearDumpDirectory(dir_));
    EXPECT_TRUE(base::PathExists(dir_.Append("123.dmp")));
  }

  EXPECT_TRUE(ClearDumpDirectory(dir_));
  // Links are listed as themselves, so a leftover link would show up. The order of enumeration
  // does not matter, as a single entry is expected.
  base::FileEnumerator entries(dir_, false,
                               base::FileEnumerator::FILES |
                                   base::FileEnumerator::DIRECTORIES |
                                   base::FileEnumerator::SHOW_SYM_LINKS);
  EXPECT_EQ(entries.Next(), dir_.Append("lockfile"));
  EXPECT_TRUE(entries.Next().empty());
  int64_t size = -1;
  ASSERT_TRUE(base::GetFileSize(dir_.Append("lockfile"), &size));
  EXPECT_EQ(size, 0);
  // The same inode shows that the file was emptied in place and not deleted and made anew, which
  // an empty file alone would not prove.
  EXPECT_EQ(InodeOf(dir_.Append("lockfile")), lockfile_inode);
  EXPECT_TRUE(base::PathExists(temp_dir_.GetPath().Append("outside")));
  // The lock was released.
  DumpDirectoryLock after(dir_);
  EXPECT_TRUE(after.TryLock());
}

// Lock creates a missing directory, so this holds only if clearing notices the absence before it
// takes the lock.
TEST_F(DumpDirectoryTest, ClearOfAMissingDirectoryCreatesNothing) {
  EXPECT_TRUE(ClearDumpDirectory(dir_));
  EXPECT_FALSE(base::PathExists(dir_));
}

}  // namespace
}  // namespace ondrel
