#include "crash/linux/lockfile_rewrite.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/json/json_writer.h"
#include "base/strings/string_split.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "crash/linux/lockfile_format.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/log_lines.h"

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

// The steps of a rewrite: stops between writes, and stops after each byte
// of the writes of a step.
constexpr Step kPointSteps[] = {Step::kOpened, Step::kCopied, Step::kBlanked,
                                Step::kWritten, Step::kCut};
constexpr Step kWriteSteps[] = {Step::kCopying, Step::kBlanking,
                                Step::kWriting};

std::string Describe(const LockfileRewriteStop& stop) {
  switch (stop.after) {
    case Step::kOpened:
      return "opened";
    case Step::kCopying:
      return "after " + std::to_string(stop.written) + " bytes of the copy";
    case Step::kCopied:
      return "copied";
    case Step::kBlanking:
      return "after " + std::to_string(stop.written) + " blanks";
    case Step::kBlanked:
      return "blanked";
    case Step::kWriting:
      return "after " + std::to_string(stop.written) + " bytes";
    case Step::kWritten:
      return "written";
    case Step::kCut:
      return "cut";
  }
  return "?";
}

// The entries a text lists, one key each (LockfileEntryKey), in order.
std::vector<std::string> Keys(const std::string& text) {
  std::vector<std::string> keys;
  for (const base::Value& entry : ParseLockfile(text).entries) {
    std::string line;
    EXPECT_TRUE(base::JSONWriter::Write(entry, &line));
    keys.push_back(LockfileEntryKey(line).value_or("?"));
  }
  return keys;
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

  // Runs |rewrite| stopped at every stop point in turn, |check| after each,
  // until the rewrite runs through a step.
  void AtEveryStop(const std::function<bool(const LockfileRewriteStop&)>& rewrite,
                   const std::function<void()>& check) {
    for (Step step : kPointSteps) {
      SCOPED_TRACE(Describe({step}));
      rewrite({step});
      check();
    }
    for (Step step : kWriteSteps) {
      for (size_t bytes = 0;; ++bytes) {
        SCOPED_TRACE(Describe({step, bytes}));
        const bool done = rewrite({step, bytes});
        check();
        if (done) break;
        // No step of these small rewrites writes this much.
        ASSERT_LT(bytes, 4096u) << "the rewrite never runs through";
      }
    }
  }

  base::ScopedTempDir temp_dir_;
  base::FilePath path_;
};

// A pass delivers entries from the front of the list and writes the rest
// back with every key; a writer adds them at its end. A rewrite stopped
// anywhere, even in the middle of a write, loses no entry that both lists
// hold, and leaves no line that lists what neither list does (a line
// spliced from two). So does a file too large for a copy, changed in
// place; it never grows past what is read back.
TEST_F(LockfileRewriteTest, AStoppedRewriteLosesNothingAndSplicesNothing) {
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
      {"one added between, one delivered", {"a", "b", kMid}, {"a", "d", "b"}},
      {"written back longer", {"a", "b"}, {"a", "b"}, true},
      {"one delivered, the rest written back longer", {"a", kMid, "c"},
       {kMid, "c"}, true},
      {"the middle one delivered, written back longer", {"a", kMid, "c"},
       {"a", "c"}, true},
  };
  for (const Case& c : kCases) {
    const std::string old_text = Text(c.before, false);
    const std::string new_text = Text(c.after, c.every_key);
    std::set<std::string> kept;
    for (const std::string& dump : c.after) {
      if (std::count(c.before.begin(), c.before.end(), dump)) kept.insert(dump);
    }
    // Every entry either list holds, as it is spelt in either.
    const ParsedLockfile lists = ParseLockfile(old_text + new_text);
    // A line of the file to the dump of the entry it lists ("" for a
    // broken line), as found so far: most lines recur from stop to stop.
    std::map<std::string, std::string, std::less<>> dump_of_line;
    auto dump_of = [&](std::string_view line) -> const std::string& {
      auto known = dump_of_line.find(line);
      if (known != dump_of_line.end()) return known->second;
      std::string dump;
      for (const base::Value& entry : ParseLockfile(line).entries) {
        dump = *entry.GetDict().FindString("dump");
        EXPECT_NE(std::find(lists.entries.begin(), lists.entries.end(), entry),
                  lists.entries.end())
            << "spliced: " << line;
      }
      return dump_of_line.emplace(line, std::move(dump)).first->second;
    };

    for (bool in_place : {false, true}) {
      // Room for old and new text less one byte: no room for the copy.
      if (in_place && (old_text.empty() || new_text.empty())) continue;
      const size_t max_size = in_place
                                  ? old_text.size() + new_text.size() - 1
                                  : kMaxLockfileSize;
      SCOPED_TRACE(std::string(c.name) + (in_place ? ", in place" : ""));
      auto rewrite = [&](const LockfileRewriteStop& stop) {
        EXPECT_TRUE(base::WriteFile(path_, old_text));
        return RewriteLockfile(path_, new_text, stop, max_size);
      };
      auto check = [&] {
        const std::string text = Read();
        EXPECT_LE(text.size(), max_size);
        std::set<std::string> listed;
        for (std::string_view line : base::SplitStringPiece(
                 text, "\n", base::KEEP_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
          listed.insert(dump_of(line));
        }
        for (const std::string& dump : kept)
          EXPECT_TRUE(listed.contains(dump)) << dump << " was lost";
      };
      AtEveryStop(rewrite, check);

      ASSERT_TRUE(base::WriteFile(path_, old_text));
      EXPECT_TRUE(RewriteLockfile(path_, new_text, std::nullopt, max_size));
      if (in_place) {
        EXPECT_EQ(Keys(Read()), Keys(new_text));
      } else {
        EXPECT_EQ(Read(), new_text);
      }
    }
  }
}

// A rewrite that would grow the file past what is read back leaves it as
// it is.
TEST_F(LockfileRewriteTest, ARewriteThatDoesNotFitIsRefused) {
  struct Case {
    const char* name;
    std::string old_text;
    std::string new_text;
    size_t max_size;
  };
  const std::string kTwo = Text({"a", "b"}, false);
  const Case kCases[] = {
      // Room for either text, not for both, nor for the new entry behind
      // the old ones.
      {"a new entry", kTwo, Text({"b", "c"}, false), kTwo.size()},
      {"into an empty file", "", kTwo, kTwo.size() - 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::WriteFile(path_, c.old_text));
    const size_t max_size = c.max_size;
    base::test::ScopedLogCapture log;
    EXPECT_FALSE(RewriteLockfile(path_, c.new_text, std::nullopt, max_size));
    EXPECT_EQ(Read(), c.old_text);
    EXPECT_THAT(testing_support::LogLines(log),
                ::testing::ElementsAre(
                    "ERROR: Not rewriting the lock file: it would grow past " +
                    std::to_string(max_size) +
                    " bytes, more than is read back"));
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
// is changed in place, and still reads as the new list: with the first
// entry delivered (its line blanked), and with one added behind.
TEST_F(LockfileRewriteTest, ALargeFile) {
  std::vector<std::string> dumps;
  for (int i = 0; dumps.size() * 1000 < kMaxLockfileSize * 3 / 4; ++i)
    dumps.push_back(std::string(900, 'a') + std::to_string(i));
  const std::string first = Text({dumps[0]}, false);
  ASSERT_TRUE(base::WriteFile(path_, Text(dumps, false)));
  dumps.erase(dumps.begin());
  std::string new_text = Text(dumps, false);
  ASSERT_TRUE(RewriteLockfile(path_, new_text));
  const std::string blanked(first.size(), '\n');
  EXPECT_EQ(Read(), blanked + new_text);

  dumps.push_back("added");
  new_text = Text(dumps, false);
  ASSERT_TRUE(RewriteLockfile(path_, new_text));
  EXPECT_EQ(Read(), blanked + new_text);
}

}  // namespace
}  // namespace ondrel
