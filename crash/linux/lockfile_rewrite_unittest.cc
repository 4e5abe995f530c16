#include "crash/linux/lockfile_rewrite.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/test/scoped_temp_dir.h"
#include "crash/linux/lockfile_format.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

using Step = LockfileRewriteStop::Step;

std::string Entry(const std::string& dump, const std::string& extra = "") {
  return R"({"dump_time":"2024-03-01 10:20:30","dump":")" + dump +
         R"(","uptime":"1","logfile":"")" + extra + "}";
}

// Lines as the manager writes them back: every optional key, so an entry
// may be longer than the line another writer made for it.
std::string Text(const std::vector<std::string>& dumps, bool every_key) {
  const std::string extra =
      every_key ? R"(,"attachments":[],"suffix":"","reason":"","signature":"")"
                : "";
  std::string text;
  for (const std::string& dump : dumps) text += Entry(dump, extra) + "\n";
  return text;
}

struct Stop {
  LockfileRewriteStop stop;
  // At a line end or between steps: nothing broken is left.
  bool whole_lines;
};

// The places a rewrite of |old_text| into |new_text| can stop: between its
// steps, after each byte of its write over the old text and after every
// third byte of the copy (which leaves the old text as it is).
std::vector<Stop> StopsFor(const std::string& old_text,
                           const std::string& new_text) {
  std::vector<Stop> stops = {{{Step::kOpened}, true},
                             {{Step::kCopied}, true},
                             {{Step::kWritten}, true},
                             {{Step::kCut}, true}};
  // The copy goes behind the old text after empty lines, at least one,
  // enough to reach past the new text's length.
  const size_t copy =
      std::max<size_t>(1, new_text.size() - std::min(new_text.size(),
                                                     old_text.size())) +
      new_text.size();
  for (size_t bytes = 0; bytes < copy; bytes += 3)
    stops.push_back({{Step::kCopying, bytes}, false});
  for (size_t bytes = 0; bytes < new_text.size(); ++bytes) {
    stops.push_back(
        {{Step::kWriting, bytes}, bytes == 0 || new_text[bytes - 1] == '\n'});
  }
  return stops;
}

std::string Describe(const LockfileRewriteStop& stop) {
  switch (stop.after) {
    case Step::kOpened:
      return "opened";
    case Step::kCopying:
      return "after " + std::to_string(stop.written) + " bytes of the copy";
    case Step::kCopied:
      return "copied";
    case Step::kWriting:
      return "after " + std::to_string(stop.written) + " bytes";
    case Step::kWritten:
      return "written";
    case Step::kCut:
      return "cut";
  }
  return "?";
}

class LockfileRewriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Thousands of rewrites, each synced: in memory a sync costs nothing.
    const base::FilePath in_memory("/dev/shm");
    if (!base::DirectoryExists(in_memory) ||
        !temp_dir_.CreateUniqueTempDirUnderPath(in_memory)) {
      ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    }
    path_ = temp_dir_.GetPath().Append("lockfile");
  }

  std::string Read() const {
    std::string text;
    EXPECT_TRUE(base::ReadFileToString(path_, &text));
    return text;
  }

  base::ScopedTempDir temp_dir_;
  base::FilePath path_;
};

// A pass delivers entries from the front of the list and writes the rest
// back with every key; a writer adds them at its end. A rewrite stopped
// anywhere, even in the middle of a write, loses no entry that both lists
// hold.
TEST_F(LockfileRewriteTest, AStoppedRewriteLosesNoEntryOfBothLists) {
  const std::string kLong(30, 'l');
  const std::string kMid(15, 'm');
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
    bool every_key = false;
  };
  const Case kCases[] = {
      {"the first delivered", {"a", kMid, kLong}, {kMid, kLong}},
      {"a long first one delivered", {kLong, "b", kMid, "c"}, {"b", kMid, "c"}},
      {"two delivered", {"a", "b", kLong}, {kLong}},
      {"lines of one length", {"x1", "x2", "x3", "x4"}, {"x3", "x4"}},
      {"all delivered", {"a", kMid}, {}},
      {"one added", {"a", kMid}, {"a", kMid, "d"}},
      {"one delivered, a longer one added", {"a", "b"}, {"b", kLong}},
      {"one delivered, a shorter one added", {kLong, "b", kMid}, {"b", kMid, "d"}},
      {"the first added", {}, {"a", kMid}},
      {"written back longer", {"a", "b"}, {"a", "b"}, true},
      {"one delivered, the rest written back longer", {"a", kMid, "c"},
       {kMid, "c"}, true},
  };
  for (const Case& c : kCases) {
    const std::string old_text = Text(c.before, false);
    const std::string new_text = Text(c.after, c.every_key);
    std::set<std::string> kept;
    for (const std::string& dump : c.after) {
      if (std::count(c.before.begin(), c.before.end(), dump)) kept.insert(dump);
    }
    std::set<std::string> known(c.before.begin(), c.before.end());
    known.insert(c.after.begin(), c.after.end());

    for (const Stop& stop : StopsFor(old_text, new_text)) {
      SCOPED_TRACE(std::string(c.name) + ", stopped " + Describe(stop.stop));
      ASSERT_TRUE(base::WriteFile(path_, old_text));
      // A stop beyond what a step writes (or at a step left out) stops
      // nothing.
      RewriteLockfile(path_, new_text, stop.stop);
      std::set<std::string> listed;
      for (const base::Value& entry : ParseLockfile(Read()).entries)
        listed.insert(*entry.GetDict().FindString("dump"));
      for (const std::string& dump : kept)
        EXPECT_TRUE(listed.contains(dump)) << dump << " was lost";
      if (!stop.whole_lines) continue;
      for (const std::string& dump : listed)
        EXPECT_TRUE(known.contains(dump)) << dump << " came from nowhere";
    }

    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::WriteFile(path_, old_text));
    EXPECT_TRUE(RewriteLockfile(path_, new_text));
    EXPECT_EQ(Read(), new_text);
  }
}

// The file stays the one that is locked, with its mode; a missing one is
// not made anew.
TEST_F(LockfileRewriteTest, TheFileStaysTheSame) {
  ASSERT_TRUE(base::WriteFile(path_, Text({"a", "b"}, false)));
  ASSERT_TRUE(base::SetPosixFilePermissions(path_, 0600));
  struct stat before = {};
  ASSERT_EQ(stat(path_.value().c_str(), &before), 0);
  ASSERT_TRUE(RewriteLockfile(path_, Text({"b"}, true)));
  struct stat after = {};
  ASSERT_EQ(stat(path_.value().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  EXPECT_EQ(Read(), Text({"b"}, true));

  const base::FilePath missing = temp_dir_.GetPath().Append("missing");
  EXPECT_FALSE(RewriteLockfile(missing, Text({"a"}, false)));
  EXPECT_FALSE(base::PathExists(missing));
}

// A file so large that old and new text together could not be read back
// is rewritten without the copy, and still comes out right.
TEST_F(LockfileRewriteTest, ALargeFile) {
  std::vector<std::string> dumps;
  for (int i = 0; dumps.size() * 1000 < kMaxLockfileSize * 3 / 4; ++i)
    dumps.push_back(std::string(900, 'a') + std::to_string(i));
  ASSERT_TRUE(base::WriteFile(path_, Text(dumps, false)));
  dumps.erase(dumps.begin());
  const std::string new_text = Text(dumps, false);
  ASSERT_TRUE(RewriteLockfile(path_, new_text));
  EXPECT_EQ(Read(), new_text);
}

}  // namespace
}  // namespace ondrel
