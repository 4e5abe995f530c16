/*
 * Drives the manager against real files in a temporary directory and checks what is left on disk.
 * A subclass makes the protected operations callable and runs a function chosen by the test as its
 * locked work. The usual path is to write both files by hand, lock and unlock once, and read the
 * files back with ParseLockfile and ParseMetadata, which the manager uses too. Tables of cases
 * cover loading, the rate limit and pending work, and the last test lets two processes compete for
 * the lock.
 */
#include "crash/linux/synchronized_minidump_manager.h"

#include <sys/stat.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"
#include "base/test/run_program.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/simple_test_clock.h"
#include "base/strings/string_number_conversions.h"
#include "crash/linux/lockfile_format.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Makes the protected operations reachable; DoWork runs |work|.
class TestManager : public SynchronizedMinidumpManager {
 public:
  explicit TestManager(const base::FilePath& dir,
                       const base::Clock* clock = nullptr)
      : SynchronizedMinidumpManager(dir, clock) {}

  using SynchronizedMinidumpManager::AppendDump;
  using SynchronizedMinidumpManager::CountUpload;
  using SynchronizedMinidumpManager::HasPendingDumps;
  using SynchronizedMinidumpManager::ListDumps;
  using SynchronizedMinidumpManager::LockDumpDirectory;
  using SynchronizedMinidumpManager::PrepareDumpDirectory;
  using SynchronizedMinidumpManager::RemoveUnlistedFiles;
  using SynchronizedMinidumpManager::ReplaceDumpList;
  using SynchronizedMinidumpManager::RunLocked;
  using SynchronizedMinidumpManager::UncountUpload;
  using SynchronizedMinidumpManager::UnlockDumpDirectory;
  using SynchronizedMinidumpManager::UploadAllowed;
  using SynchronizedMinidumpManager::lockfile_fd;

  // Set before RunLocked is called, which runs it with the lock held and hands on its result. The
  // default succeeds without touching anything, so a plain lock cycle can be tested too.
  std::function<bool()> work = [] { return true; };

 private:
  bool DoWork() override { return work(); }
};

// Builds one lock-file line without its newline. |extra| lands just before the closing brace and
// so has to begin with a comma, as in ,"x":1. Neither argument is escaped.
std::string Entry(const std::string& dump, const std::string& extra = "") {
  return R"({"dump_time":"2024-03-01 10:20:30","dump":")" + dump +
         R"(","uptime":"1","logfile":"")" + extra + "}";
}

// The size test below relies on two calls with the same |dump| giving lines of the same length,
// although each takes the current time.
DumpInfo NewEntry(const std::string& dump) {
  MinidumpParams params;
  params.release_version = "3.72";
  params.build_number = "386727";
  return DumpInfo(dump, "", base::Time::Now(), params);
}

class SynchronizedMinidumpManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    // Neither of the two levels exists yet, so the first lock has to create the parent as well.
    dir_ = temp_dir_.GetPath().Append("data/minidumps");
  }

  base::FilePath Lockfile() const { return dir_.Append("lockfile"); }
  base::FilePath Metadata() const { return dir_.Append("metadata"); }

  // A missing file reads as empty text, so this alone cannot show that a file exists.
  std::string Read(const base::FilePath& path) const {
    std::string text;
    base::ReadFileToString(path, &text);
    return text;
  }

  // The dump paths listed in the lock file on disk.
  std::vector<std::string> ListedDumps() const {
    std::vector<std::string> dumps;
    // Malformed lines are left out, as in the manager's own load. The loop may run over a member
    // of the returned temporary, because binding a reference to it keeps the whole object alive.
    for (const base::Value& entry : ParseLockfile(Read(Lockfile())).entries)
      dumps.push_back(*entry.GetDict().FindString("dump"));
    return dumps;
  }

  // "start/count" of the metadata on disk, or "<malformed>".
  std::string RateLimitOnDisk() const {
    std::optional<base::Value::Dict> metadata = ParseMetadata(Read(Metadata()));
    if (!metadata) return "<malformed>";
    // A whole number of seconds prints without a fraction, so a start of 0.0 and a count of 3 give
    // "0/3". The dereferences rely on ParseMetadata accepting only metadata that has both values.
    return base::NumberToString(
               *metadata->FindDoubleByDottedPath("ratelimit.period_start")) +
           "/" +
           base::NumberToString(
               *metadata->FindIntByDottedPath("ratelimit.period_dumps"));
  }

  void WriteDir(const std::string& lockfile, const char* metadata) {
    ASSERT_TRUE(base::CreateDirectory(dir_));
    ASSERT_TRUE(base::WriteFile(Lockfile(), lockfile));
    // Null writes no metadata file but does not remove an earlier one; a test that reuses the
    // directory has to delete it.
    if (metadata) {
      ASSERT_TRUE(base::WriteFile(Metadata(), metadata));
    }
  }

  // A failed stat leaves the struct zeroed, so a missing path gives 0 and cannot pass for 0700 or
  // 0600.
  static int ModeOf(const base::FilePath& path) {
    struct stat info = {};
    stat(path.value().c_str(), &info);
    return info.st_mode & 0777;
  }

  base::ScopedTempDir temp_dir_;
  base::FilePath dir_;
};

TEST_F(SynchronizedMinidumpManagerTest, FirstLockCreatesAPrivateDirectory) {
  TestManager manager(dir_);
  // Constructing the manager touches nothing, so there is no directory to look into yet.
  EXPECT_FALSE(manager.HasPendingDumps());
  base::test::ScopedLogCapture log;
  ASSERT_TRUE(manager.PrepareDumpDirectory());
  // The lock file is not reported: taking the lock has already made it, and an empty file loads as
  // an empty list. Only the metadata is found missing.
  EXPECT_THAT(testing_support::LogLines(log),
              ElementsAre("INFO: Metadata doesn't exist."));
  EXPECT_EQ(ModeOf(dir_), 0700);
  EXPECT_EQ(ModeOf(Lockfile()), 0600);
  EXPECT_EQ(ModeOf(Metadata()), 0600);
  EXPECT_EQ(Read(Lockfile()), "");
  // The start of 0 lies far in the past, which makes the first UploadAllowed begin a real period.
  EXPECT_EQ(RateLimitOnDisk(), "0/0");
  EXPECT_EQ(manager.lockfile_fd(), -1);
  // The directory now holds two files, but both are bookkeeping and the lock file is empty.
  EXPECT_FALSE(manager.HasPendingDumps());
}

TEST_F(SynchronizedMinidumpManagerTest, WhatALockMakesOfTheFiles) {
  // The half second has an exact binary form, so it comes back from the JSON round trip unchanged.
  constexpr char kMetadata[] =
      R"({"ratelimit":{"period_start":1700000000.5,"period_dumps":5}})";
  struct Case {
    const char* name;
    std::string lockfile;
    const char* metadata;  // null: no file
    std::vector<std::string> dumps;
    std::string rate_limit;
    std::vector<std::string> log;
  };
  const Case kCases[] = {
      {"valid files are kept", Entry("a") + "\n" + Entry("b") + "\n", kMetadata,
       {"a", "b"}, "1700000000.5/5", {}},
      {"a malformed line is dropped alone",
       Entry("a") + "\n{broken\n" + Entry("c", R"(,"x":1)") + "\n" +
           Entry("d") + "\n",
       kMetadata, {"a", "d"}, "1700000000.5/5",
       {"WARNING: Dropping malformed lockfile entry on line 2",
        "WARNING: Dropping malformed lockfile entry on line 3"}},
      {"missing metadata resets the rate limit only", Entry("a") + "\n",
       nullptr, {"a"}, "0/0", {"INFO: Metadata doesn't exist."}},
      {"malformed metadata resets the rate limit only", Entry("a") + "\n",
       R"({"ratelimit":{"period_start":1,"period_dumps":2,"x":3}})", {"a"},
       "0/0", {"ERROR: Lockfile did not parse correctly. "}},
      {"an oversized lock file starts over",
       std::string(kMaxLockfileSize + 1, ' '), kMetadata, {}, "0/0",
       {"ERROR: Lockfile did not parse correctly. "}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteDir(c.lockfile, c.metadata);
    // The case before left its metadata file behind, and WriteDir keeps it.
    if (!c.metadata) base::DeleteFile(Metadata());
    TestManager manager(dir_);
    base::test::ScopedLogCapture log;
    // One lock cycle loads the files and writes them back, so the checks below see what the
    // manager made of them.
    ASSERT_TRUE(manager.PrepareDumpDirectory());
    EXPECT_EQ(testing_support::LogLines(log), c.log);
    EXPECT_EQ(ListedDumps(), c.dumps);
    EXPECT_EQ(RateLimitOnDisk(), c.rate_limit);
    if (!c.metadata) {
      EXPECT_EQ(ModeOf(Metadata()), 0600);
    }
  }
}

TEST_F(SynchronizedMinidumpManagerTest, NameStaysUntilTheListIsRebuilt) {
  WriteDir(Entry("a", R"(,"name":"crash")") + "\n", nullptr);
  TestManager manager(dir_);
  ASSERT_TRUE(manager.PrepareDumpDirectory());
  // A plain lock cycle writes back the parsed entry itself, so a key that DumpInfo does not carry
  // is still there.
  EXPECT_NE(Read(Lockfile()).find(R"("name":"crash")"), std::string::npos);

  manager.work = [&] {
    std::vector<DumpInfo> dumps = manager.ListDumps();
    EXPECT_EQ(dumps.size(), 1u);
    return manager.ReplaceDumpList(dumps);
  };
  ASSERT_TRUE(manager.RunLocked());
  // The list went through DumpInfo this time, and ToValue does not write the name.
  EXPECT_EQ(Read(Lockfile()).find(R"("name")"), std::string::npos);
  EXPECT_THAT(ListedDumps(), ElementsAre("a"));
}

TEST_F(SynchronizedMinidumpManagerTest, LockedWorkAppendsInOrderInPlace) {
  TestManager manager(dir_);
  ASSERT_TRUE(manager.PrepareDumpDirectory());
  // The inode number identifies the file itself, whatever its path or content, and is compared
  // again after the rewrite.
  struct stat before = {};
  ASSERT_EQ(stat(Lockfile().value().c_str(), &before), 0);

  base::test::ScopedLogCapture log;
  manager.work = [&] {
    EXPECT_GE(manager.lockfile_fd(), 0);
    EXPECT_TRUE(manager.AppendDump(NewEntry("one")));
    EXPECT_TRUE(manager.AppendDump(NewEntry("two")));
    // An entry built from null is invalid and is refused before it reaches the list, so the two
    // entries before it are unaffected.
    EXPECT_FALSE(manager.AppendDump(DumpInfo(nullptr)));
    // A false result must not hold back the write: unlocking stores both entries all the same.
    return false;
  };
  EXPECT_FALSE(manager.RunLocked()) << "DoWork's result";
  EXPECT_THAT(testing_support::LogLines(log),
              ElementsAre("ERROR: Entry to be added is invalid"));
  EXPECT_THAT(ListedDumps(), ElementsAre("one", "two"));
  EXPECT_TRUE(manager.HasPendingDumps());
  struct stat after = {};
  ASSERT_EQ(stat(Lockfile().value().c_str(), &after), 0);
  // A file renamed into place would have another inode, and a process still waiting on the old one
  // would then lock a file that is no longer the lock file.
  EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten in place";
}

// An entry that would grow the lock file past what is read back is not
// added: the file keeps every entry it lists.
TEST_F(SynchronizedMinidumpManagerTest, NoEntryGrowsTheFilePastWhatIsRead) {
  std::string line;
  ASSERT_TRUE(base::JSONWriter::Write(NewEntry("fits").ToValue(), &line));
  // Room for that line, its newline and one more byte.
  const std::string start = Entry("");
  // The file will hold |start|, the padding and a newline. With a line of 200 bytes and a start of
  // 80, the padding is the maximum less 202 and less 81, so the file ends 202 bytes short of the
  // maximum: just what AppendDump asks for.
  const std::string padding(
      kMaxLockfileSize - (line.size() + 2) - (start.size() + 1), 'p');
  WriteDir(Entry(padding) + "\n",
           R"({"ratelimit":{"period_start":0,"period_dumps":0}})");
  ASSERT_EQ(Read(Lockfile()).size() + line.size() + 2, kMaxLockfileSize);

  TestManager manager(dir_);
  base::test::ScopedLogCapture log;
  manager.work = [&] {
    // One byte longer than the entry that fits, so the sum is the maximum plus one. A refusal adds
    // nothing to the running size, which the next call depends on.
    EXPECT_FALSE(manager.AppendDump(NewEntry("fits1")));
    // Reaches the maximum exactly, which is still accepted.
    EXPECT_TRUE(manager.AppendDump(NewEntry("fits")));
    // Only one byte is left, so even an entry with an empty path is too long. It is refused for
    // its size and not as invalid, hence the two equal messages expected below.
    EXPECT_FALSE(manager.AppendDump(NewEntry("")));
    return true;
  };
  ASSERT_TRUE(manager.RunLocked());
  const std::string refused =
      "ERROR: Entry to be added would grow the lock file past " +
      base::NumberToString(kMaxLockfileSize) + " bytes, more than is read back";
  EXPECT_THAT(testing_support::LogLines(log), Contains(refused).Times(2));
  EXPECT_LE(Read(Lockfile()).size(), kMaxLockfileSize);
  // The long entry is still listed, which shows that the file was not pushed past the size that
  // can be read back.
  EXPECT_THAT(ListedDumps(), ElementsAre(padding, "fits"));
}

// The lock file is rewritten in place (it is the lock); the metadata is
// replaced whole by a renamed file, so it is never seen torn.
TEST_F(SynchronizedMinidumpManagerTest, MetadataIsReplacedWhole) {
  TestManager manager(dir_);
  ASSERT_TRUE(manager.PrepareDumpDirectory());
  struct stat before = {};
  ASSERT_EQ(stat(Metadata().value().c_str(), &before), 0);

  manager.work = [&] {
    return manager.AppendDump(NewEntry("one")) && manager.CountUpload();
  };
  ASSERT_TRUE(manager.RunLocked());
  struct stat after = {};
  ASSERT_EQ(stat(Metadata().value().c_str(), &after), 0);
  // The new file is written while the old one still exists, so the two cannot share an inode.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(ModeOf(Metadata()), 0600);
  // Counting leaves the start at 0; a period is started by UploadAllowed, which was not called.
  EXPECT_EQ(RateLimitOnDisk(), "0/1");
  EXPECT_THAT(ListedDumps(), ElementsAre("one"));
  // Nothing else is left in the directory.
  EXPECT_EQ(TestManager(dir_).RemoveUnlistedFiles(false), 0);
}

TEST_F(SynchronizedMinidumpManagerTest, NoWorkWithoutTheLock) {
  // A file where the directory should be.
  ASSERT_TRUE(base::CreateDirectory(dir_.DirName()));
  // A plain file at this path cannot be opened as a directory, so the lock cannot be taken.
  ASSERT_TRUE(base::WriteFile(dir_, "x"));
  TestManager manager(dir_);
  bool ran = false;
  // Assigns and returns true, so |ran| would reveal work that was run in spite of the failed lock.
  manager.work = [&] { return ran = true; };
  base::test::ScopedLogCapture log;
  EXPECT_FALSE(manager.RunLocked());
  EXPECT_FALSE(ran);
  EXPECT_FALSE(manager.PrepareDumpDirectory());
  // Without the lock there is no list to change.
  EXPECT_FALSE(manager.AppendDump(NewEntry("x")));
  // No metadata was loaded, so there is no rate limit to consult and the answer is no.
  EXPECT_FALSE(manager.UploadAllowed());
}

TEST_F(SynchronizedMinidumpManagerTest, RateLimit) {
  constexpr double kNow = 1700000000.0;
  struct Case {
    const char* name;
    double now;
    const char* ratelimit;
    bool allowed;
    std::string after;  // "start/count" once unlocked
  };
  // Seen from kNow, 1699996400 is 3600 seconds back, 1699913600 exactly 86400, and 1699913600.5
  // only 86399.5, which is cut to 86399 and stays in the period. In the last two cases the start
  // lies ahead as well, but a clock of 1000 is under 86400, so the count alone decides: 100 is
  // refused and 3 is allowed.
  const Case kCases[] = {
      {"a new file starts a period at the first check", kNow,
       R"("period_start":0,"period_dumps":0)", true, "1700000000/0"},
      {"under the limit", kNow, R"("period_start":1699999000,"period_dumps":99)",
       true, "1699999000/99"},
      {"at the limit an hour in", kNow,
       R"("period_start":1699996400,"period_dumps":100)", false,
       "1699996400/100"},
      {"a day later the period restarts", kNow,
       R"("period_start":1699913600,"period_dumps":100)", true, "1700000000/0"},
      {"a second short of a day", kNow,
       R"("period_start":1699913600.5,"period_dumps":100)", false,
       "1699913600.5/100"},
      {"a start in the future restarts", kNow,
       R"("period_start":1800000000,"period_dumps":100)", true, "1700000000/0"},
      {"a clock not yet set keeps the period", 1000.0,
       R"("period_start":1800000000,"period_dumps":100)", false,
       "1800000000/100"},
      {"a clock not yet set, under the limit", 1000.0,
       R"("period_start":1800000000,"period_dumps":3)", true, "1800000000/3"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteDir("", (std::string(R"({"ratelimit":{)") + c.ratelimit + "}}").c_str());
    // Declared before the manager, which keeps a pointer to the clock without owning it. The clock
    // stands still, so a restarted period begins at exactly c.now.
    base::SimpleTestClock clock;
    clock.SetNow(base::Time::FromDoubleT(c.now));
    TestManager manager(dir_, &clock);
    manager.work = [&] { return manager.UploadAllowed(); };
    EXPECT_EQ(manager.RunLocked(), c.allowed);
    // Asking does not count as an upload: a count of 99 is still 99 on disk.
    EXPECT_EQ(RateLimitOnDisk(), c.after);
  }
}

TEST_F(SynchronizedMinidumpManagerTest, CountAndUncount) {
  struct Case {
    int dumps;
    int after_count;
    int after_uncount;
  };
  // Counting goes from 100 to 101, since CountUpload does not enforce the limit itself, and
  // uncounting leaves 0 at 0.
  const Case kCases[] = {{0, 1, 0}, {5, 6, 4}, {100, 101, 99}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dumps);
    const std::string metadata =
        R"({"ratelimit":{"period_start":0,"period_dumps":)" +
        base::NumberToString(c.dumps) + "}}";
    WriteDir("", metadata.c_str());
    TestManager manager(dir_);
    manager.work = [&] { return manager.CountUpload(); };
    ASSERT_TRUE(manager.RunLocked());
    EXPECT_EQ(RateLimitOnDisk(), "0/" + base::NumberToString(c.after_count));
    // The manager holds no lock and no state at this point, so it can be reused: the next
    // RunLocked loads the files written here and starts again from c.dumps.
    WriteDir("", metadata.c_str());
    manager.work = [&] { return manager.UncountUpload(); };
    ASSERT_TRUE(manager.RunLocked());
    EXPECT_EQ(RateLimitOnDisk(), "0/" + base::NumberToString(c.after_uncount));
  }
}

TEST_F(SynchronizedMinidumpManagerTest, PendingDumps) {
  struct Case {
    const char* name;
    std::string lockfile;
    const char* stray;  // a file besides the bookkeeping, or null
    bool pending;
  };
  // The last case has no entry at all, but its single byte gives the lock file a size above 0, and
  // that is all the check looks at.
  const Case kCases[] = {
      {"nothing", "", nullptr, false},
      {"a listed entry", Entry("a") + "\n", nullptr, true},
      {"an unlisted file", "", "1.dmp", true},
      {"any lock-file text counts", "\n", nullptr, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without this the stray file of one case would make the next one pending.
    ASSERT_TRUE(base::DeletePathRecursively(dir_));
    // The metadata is not read here, as no lock is taken. It is there to show that its presence
    // alone does not count as pending.
    WriteDir(c.lockfile, "{}");
    if (c.stray) {
      ASSERT_TRUE(base::WriteFile(dir_.Append(c.stray), "x"));
    }
    EXPECT_EQ(TestManager(dir_).HasPendingDumps(), c.pending);
  }
  ASSERT_TRUE(base::DeletePathRecursively(dir_));
  EXPECT_FALSE(TestManager(dir_).HasPendingDumps()) << "no directory";
}

TEST_F(SynchronizedMinidumpManagerTest, UnlistedFilesAreRemovedWithoutRecursion) {
  WriteDir("", "{}");
  const base::FilePath outside = temp_dir_.GetPath().Append("outside");
  ASSERT_TRUE(base::WriteFile(outside, "keep"));
  ASSERT_TRUE(base::WriteFile(dir_.Append("1.dmp"), "x"));
  ASSERT_TRUE(base::CreateSymbolicLink(outside, dir_.Append("link")));
  ASSERT_TRUE(base::CreateDirectory(dir_.Append("empty")));
  ASSERT_TRUE(base::CreateDirectory(dir_.Append("full")));
  ASSERT_TRUE(base::WriteFile(dir_.Append("full/x"), "x"));
  TestManager manager(dir_);

  // The four are 1.dmp, link, empty and full. full/x is not among them, because the scan stays in
  // the top directory.
  EXPECT_EQ(manager.RemoveUnlistedFiles(false), 4);
  EXPECT_TRUE(base::PathExists(dir_.Append("1.dmp")));

  base::test::ScopedLogCapture log;
  // Still 4, although full cannot be removed: the result tells how many entries were found.
  EXPECT_EQ(manager.RemoveUnlistedFiles(true), 4);
  const std::vector<std::string> lines = testing_support::LogLines(log);
  EXPECT_THAT(lines, Contains("INFO: Removing 1.dmpwhich was not in the lockfile"));
  // full is not empty, so rmdir fails. PLOG adds the system's error text after the colon, and the
  // match leaves that part open.
  EXPECT_THAT(lines, Contains(::testing::StartsWith(
                         "INFO: Removing " + dir_.Append("full").value() +
                         " failed: ")));
  EXPECT_FALSE(base::PathExists(dir_.Append("1.dmp")));
  EXPECT_FALSE(base::IsLink(dir_.Append("link")));
  EXPECT_FALSE(base::PathExists(dir_.Append("empty")));
  EXPECT_TRUE(base::PathExists(dir_.Append("full/x")));
  EXPECT_TRUE(base::PathExists(outside)) << "links are not followed";
  EXPECT_TRUE(base::PathExists(Lockfile()));
  EXPECT_TRUE(base::PathExists(Metadata()));

  // What the caller keeps for a later pass is neither counted nor removed.
  ASSERT_TRUE(base::WriteFile(dir_.Append("2.dmp"), "x"));
  ASSERT_TRUE(base::WriteFile(dir_.Append("kept.txt"), "x"));
  log.Clear();
  // The two are 2.dmp and full, which is left from the pass before and fails again. kept.txt is
  // passed over before the counting.
  EXPECT_EQ(manager.RemoveUnlistedFiles(
                true, base::BindRepeating([](const base::FilePath& path) {
                  return path.BaseName().value() == "kept.txt";
                })),
            2);
  EXPECT_THAT(testing_support::LogLines(log),
              Not(Contains(::testing::HasSubstr("kept.txt"))));
  EXPECT_FALSE(base::PathExists(dir_.Append("2.dmp")));
  EXPECT_TRUE(base::PathExists(dir_.Append("kept.txt")));

  log.Clear();
  TestManager missing(temp_dir_.GetPath().Append("missing"));
  // The directory is not created by this call; a failed opendir simply counts as nothing found.
  EXPECT_EQ(missing.RemoveUnlistedFiles(true), 0);
  EXPECT_THAT(testing_support::LogLines(log),
              ElementsAre("ERROR: Unable to open directory " +
                          temp_dir_.GetPath().Append("missing").value()));
}

// Two processes add entries, each taking the lock for every one: none is
// lost, and each writer's entries keep their order.
TEST_F(SynchronizedMinidumpManagerTest, TwoProcessesContendForTheLock) {
  constexpr int kEach = 60;
  base::test::ProgramResult results[2];
  const char* const kTags[] = {"first", "second"};
  std::vector<std::thread> writers;
  for (int i = 0; i < 2; ++i) {
    // |i| is copied, because the loop goes on changing it while the thread runs. The rest is
    // captured by reference and outlives the threads, which are joined below, and each thread
    // writes only its own element of |results|.
    writers.emplace_back([&, i] {
      results[i] = base::test::RunProgram({DUMP_DIRECTORY_CONTENDER,
                                           dir_.value(), kTags[i],
                                           base::NumberToString(kEach)});
    });
  }
  // Both programs have to be finished before their results and the lock file are read.
  for (std::thread& writer : writers) writer.join();
  ASSERT_EQ(results[0].status, 0) << results[0].err;
  ASSERT_EQ(results[1].status, 0) << results[1].err;

  const std::vector<std::string> dumps = ListedDumps();
  ASSERT_EQ(dumps.size(), 2u * kEach);
  int next[2] = {0, 0};
  for (const std::string& dump : dumps) {
    // A name without the first tag is taken for the second writer's; a foreign name then fails the
    // comparison below.
    const int writer = dump.rfind("first.", 0) == 0 ? 0 : 1;
    // Each writer has its own counter, so the two may mix freely: first.0, second.0, first.1
    // passes. A lost entry shows at once, since first.2 would then stand where first.1 is due.
    EXPECT_EQ(dump, std::string(kTags[writer]) + "." +
                        base::NumberToString(next[writer]++));
  }
  EXPECT_EQ(next[0], kEach);
  EXPECT_EQ(next[1], kEach);
}

}  // namespace
}  // namespace ondrel
