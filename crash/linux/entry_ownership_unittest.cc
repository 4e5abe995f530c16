#include "crash/linux/entry_ownership.h"

#include <limits.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

DumpInfo Entry(const std::string& dump, const std::string& log,
               std::vector<std::string> attachments) {
  MinidumpParams params;
  params.release_version = "3.72";
  params.build_number = "386727";
  return DumpInfo(dump, log, base::Time::FromTimeT(1700000000), params,
                  std::move(attachments));
}

// The look-up on the disk, counted by path.
std::vector<std::string> CountedKeys(std::map<std::string, int>* look_ups,
                                     const std::string& path) {
  ++(*look_ups)[path];
  return EntryOwnership::KeysOnDisk(path);
}

class EntryOwnershipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    dir_ = temp_dir_.GetPath().Append("minidumps");
    ASSERT_TRUE(base::CreateDirectory(dir_));
    for (const char* name :
         {"lockfile", "metadata", "1.dmp", "own.txt", "2.dmp", "2.log", "2.txt"}) {
      ASSERT_TRUE(base::WriteFile(dir_.Append(name), name));
    }
    ASSERT_TRUE(base::CreateSymbolicLink(Path("lockfile"), Path("lock-link")));
    ASSERT_EQ(link(In("2.dmp").c_str(), In("hard.txt").c_str()), 0);
  }

  base::FilePath Path(const std::string& name) const {
    return dir_.Append(name);
  }
  std::string In(const std::string& name) const { return Path(name).value(); }

  // The other listed entry.
  DumpInfo Second() const {
    return Entry(In("2.dmp"), In("2.log"), {In("2.txt")});
  }

  std::vector<std::string> LogLines(const base::test::ScopedLogCapture& log) {
    return testing_support::LogLines(log);
  }

  base::ScopedTempDir temp_dir_;
  base::FilePath dir_;
};

// However an attachment spells a file that is not the entry's own, it is
// left out by name; the entry's own attachments stay, and a file that the
// other entry names too, not as its dump, is sent but never deleted.
TEST_F(EntryOwnershipTest, AttachmentsThatAreNotTheEntrysOwn) {
  struct Case {
    std::string attachment;
    const char* why;  // null: sent
    bool shared = false;
  };
  const Case kCases[] = {
      {In("own.txt"), "the crash report names it already; it is sent once"},
      {In("1.dmp"), "the crash report names it already; it is sent once"},
      {In("missing.txt"), nullptr},
      {In("lockfile"), "it is the lock file; it is neither sent nor deleted"},
      {dir_.value() + "//./metadata",
       "it is the metadata file; it is neither sent nor deleted"},
      {dir_.value() + "/../minidumps/lockfile",
       "it is the lock file; it is neither sent nor deleted"},
      {In("lock-link"), "it is the lock file; it is neither sent nor deleted"},
      {In("2.dmp"), "another crash report names it; it is neither sent nor "
                    "deleted"},
      {In("hard.txt"), "another crash report names it; it is neither sent nor "
                       "deleted"},
      {In("2.log"), nullptr, true},
      {In("2.txt"), nullptr, true},
      {dir_.value() + "/./2.txt", nullptr, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.attachment);
    const std::vector<DumpInfo> entries = {
        Entry(In("1.dmp"), "", {c.attachment, In("own.txt")}), Second()};
    base::test::ScopedLogCapture log;
    const EntryFiles own =
        EntryOwnership(entries, Path("lockfile"), Path("metadata")).OwnFiles(0);
    EXPECT_FALSE(own.duplicate);
    EXPECT_EQ(own.entry.dump(), In("1.dmp"));
    EXPECT_TRUE(own.MayDelete(In("own.txt")));
    if (!c.why) {
      EXPECT_EQ(own.entry.attachments(), entries[0].attachments());
      EXPECT_EQ(own.MayDelete(c.attachment), !c.shared);
      EXPECT_THAT(LogLines(log), IsEmpty());
      continue;
    }
    EXPECT_THAT(own.entry.attachments(), ElementsAre(In("own.txt")));
    EXPECT_THAT(LogLines(log),
                ElementsAre("WARNING: Leaving out attachment " + c.attachment +
                            " of crash report " + In("1.dmp") + ": " + c.why));
  }
}

// A file that several entries name belongs to the first that names it as
// its dump, whatever they name it as, and however they spell it.
TEST_F(EntryOwnershipTest, AFileSeveralEntriesName) {
  struct Case {
    const char* name;
    std::vector<DumpInfo> entries;
    size_t index;
    // What entries[index] keeps, as "dump|log|attachment,attachment", and
    // which of those it may not delete.
    std::string kept;
    std::vector<std::string> shared;
    bool duplicate = false;
  };
  auto kept = [&](const DumpInfo& entry) {
    std::string text = entry.dump() + "|" + entry.logfile() + "|";
    for (const std::string& attachment : entry.attachments())
      text += attachment + ",";
    return text;
  };
  const std::string d = dir_.value() + "/";
  const Case kCases[] = {
      {"a log that is the next entry's dump",
       {Entry(In("1.dmp"), In("2.dmp"), {}), Second()}, 0, d + "1.dmp||", {}},
      {"the next entry keeps its dump",
       {Entry(In("1.dmp"), In("2.dmp"), {}), Second()}, 1,
       d + "2.dmp|" + d + "2.log|" + d + "2.txt,", {}},
      {"a log that an earlier entry attaches",
       {Entry(In("1.dmp"), "", {In("2.dmp")}), Second()}, 1,
       d + "2.dmp|" + d + "2.log|" + d + "2.txt,", {}},
      {"a dump an earlier entry has",
       {Entry(In("2.dmp"), "", {In("own.txt")}), Second()}, 1,
       d + "2.dmp|" + d + "2.log|" + d + "2.txt,", {}, true},
      {"the earlier entry keeps everything",
       {Entry(In("2.dmp"), "", {In("own.txt")}), Second()}, 0,
       d + "2.dmp||" + d + "own.txt,", {}},
      {"a dump an earlier entry has through a hard link",
       {Entry(In("hard.txt"), "", {}), Second()}, 1,
       d + "2.dmp|" + d + "2.log|" + d + "2.txt,", {}, true},
      {"a dump an earlier entry has as its log only",
       {Entry(In("1.dmp"), In("2.dmp"), {}), Second(),
        Entry(In("2.dmp"), "", {})},
       2, d + "2.dmp||", {}, true},
      {"a log two entries name, neither as its dump",
       {Entry(In("1.dmp"), In("2.log"), {}), Second()}, 0,
       d + "1.dmp|" + d + "2.log|", {d + "2.log"}},
      {"a dump no file is at names nothing",
       {Entry(In("gone.dmp"), "", {In("own.txt")}),
        Entry(In("gone.dmp"), "", {In("2.txt")})},
       1, d + "gone.dmp||" + d + "2.txt,", {}},
      {"a file named as log and attachment of one entry",
       {Entry(In("1.dmp"), In("own.txt"), {In("own.txt"), In("2.txt")})}, 0,
       d + "1.dmp|" + d + "own.txt|" + d + "2.txt,", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const EntryFiles files =
        EntryOwnership(c.entries, Path("lockfile"), Path("metadata"))
            .OwnFiles(c.index);
    EXPECT_EQ(files.duplicate, c.duplicate);
    EXPECT_EQ(kept(files.entry), c.kept);
    EXPECT_THAT(files.shared, ::testing::ElementsAreArray(c.shared));
  }
}

// A dump or log that is a bookkeeping file is cleared; the rest goes on.
TEST_F(EntryOwnershipTest, ADumpOrLogThatIsTheBookkeeping) {
  const std::vector<DumpInfo> entries = {
      Entry(In("lockfile"), In("metadata"), {In("own.txt")}), Second()};
  base::test::ScopedLogCapture log;
  EntryOwnership ownership(entries, Path("lockfile"), Path("metadata"));
  const DumpInfo own = ownership.OwnFiles(0).entry;
  EXPECT_EQ(own.dump(), "");
  EXPECT_EQ(own.logfile(), "");
  EXPECT_THAT(own.attachments(), ElementsAre(In("own.txt")));
  EXPECT_THAT(LogLines(log),
              ElementsAre("WARNING: Leaving out dump " + In("lockfile") +
                              " of crash report " + In("lockfile") +
                              ": it is the lock file; it is neither sent nor "
                              "deleted",
                          "WARNING: Leaving out log " + In("metadata") +
                              " of crash report " + In("lockfile") +
                              ": it is the metadata file; it is neither sent "
                              "nor deleted"));
  // The other entry keeps everything.
  const DumpInfo second = ownership.OwnFiles(1).entry;
  EXPECT_EQ(second.ToValue(), entries[1].ToValue());
}

// An entry listed twice (a rewrite cut short repeats lines) is one entry:
// the first copy keeps all its files, the later one is a duplicate. So is
// an entry with the same dump and other facts.
TEST_F(EntryOwnershipTest, AnEntryListedTwiceOwnsItsFiles) {
  const DumpInfo first = Entry(In("1.dmp"), "", {In("own.txt")});
  MinidumpParams params = first.params();
  params.reason = "other";
  const DumpInfo other_facts(first.dump(), "", first.dump_time(), params,
                             {In("own.txt")});
  for (const DumpInfo& again : {first, other_facts}) {
    const std::vector<DumpInfo> entries = {first, Second(), again};
    base::test::ScopedLogCapture log;
    EntryOwnership ownership(entries, Path("lockfile"), Path("metadata"));
    const EntryFiles files = ownership.OwnFiles(0);
    EXPECT_FALSE(files.duplicate);
    EXPECT_EQ(files.entry.attachments(), first.attachments());
    EXPECT_TRUE(files.shared.empty());
    EXPECT_TRUE(ownership.OwnFiles(2).duplicate);
    EXPECT_THAT(LogLines(log), IsEmpty());
  }
}

// An entry may repeat a path as often as its line has room for: the
// repeats cost no look-up on the disk, and the log names the first file
// left out for each reason and counts the others.
TEST_F(EntryOwnershipTest, RepeatedPathsCostNeitherLookUpsNorLines) {
  constexpr int kRepeats = 1000;
  std::vector<std::string> attachments;
  for (const char* name : {"own.txt", "lockfile", "2.dmp"})
    attachments.insert(attachments.end(), kRepeats, In(name));
  const std::vector<DumpInfo> entries = {
      Entry(In("1.dmp"), In("own.txt"), attachments), Second()};
  std::map<std::string, int> look_ups;
  base::test::ScopedLogCapture log;
  const EntryFiles own =
      EntryOwnership(entries, Path("lockfile"), Path("metadata"),
                     base::BindRepeating(&CountedKeys, &look_ups))
          .OwnFiles(0);
  EXPECT_EQ(own.entry.logfile(), In("own.txt"));
  EXPECT_THAT(own.entry.attachments(), IsEmpty());
  // Once for each entry naming it (and for the bookkeeping) as the pass
  // starts, once more for the entry's own files.
  const std::map<std::string, int> expected = {
      {In("1.dmp"), 2}, {In("own.txt"), 2}, {In("lockfile"), 3},
      {In("2.dmp"), 3}, {In("metadata"), 1}, {In("2.log"), 1},
      {In("2.txt"), 1}};
  EXPECT_EQ(look_ups, expected);
  const std::string of = " of crash report " + In("1.dmp");
  EXPECT_THAT(
      LogLines(log),
      ElementsAre(
          "WARNING: Leaving out attachment " + In("own.txt") + of +
              ": the crash report names it already; it is sent once",
          "WARNING: Leaving out attachment " + In("lockfile") + of +
              ": it is the lock file; it is neither sent nor deleted",
          "WARNING: Leaving out attachment " + In("2.dmp") + of +
              ": another crash report names it; it is neither sent nor "
              "deleted",
          "WARNING: Leaving out 999 more attachments" + of +
              " for the same reason: it is the lock file; it is neither sent "
              "nor deleted",
          "WARNING: Leaving out 999 more attachments" + of +
              " for the same reason: the crash report names it already; it "
              "is sent once",
          "WARNING: Leaving out 999 more attachments" + of +
              " for the same reason: another crash report names it; it is "
              "neither sent nor deleted"));
}

// A dropped duplicate deletes nothing: what it alone names is no lingering
// file while it is dropped. What other entries name is theirs to deal
// with, and the bookkeeping is never swept anyway.
TEST_F(EntryOwnershipTest, FilesOnlyDuplicatesName) {
  ASSERT_TRUE(base::WriteFile(Path("3.txt"), "3.txt"));
  ASSERT_TRUE(base::CreateSymbolicLink(Path("2.txt"), Path("to-2.txt")));
  const std::vector<DumpInfo> entries = {
      Entry(In("2.dmp"), "", {In("own.txt")}),
      Entry(In("1.dmp"), "", {In("3.txt")}),
      // Duplicates: of the first entry, directly and through a hard link.
      Entry(In("2.dmp"), In("2.log"),
            {In("2.txt"), In("own.txt"), In("lock-link"), In("3.txt"),
             In("missing.txt")}),
      Entry(In("hard.txt"), In("metadata"), {})};
  const EntryOwnership ownership(entries, Path("lockfile"), Path("metadata"));
  ASSERT_TRUE(ownership.OwnFiles(2).duplicate);
  ASSERT_TRUE(ownership.OwnFiles(3).duplicate);
  const struct {
    const char* name;
    bool kept;
  } kCases[] = {
      {"2.log", true},      {"2.txt", true},     {"lock-link", true},
      {"2.dmp", false},     {"hard.txt", false}, {"own.txt", false},
      {"3.txt", false},     {"1.dmp", false},    {"lockfile", false},
      {"metadata", false},  {"missing.txt", false}, {"to-2.txt", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ownership.NamedOnlyByDuplicates(Path(c.name)), c.kept)
        << c.name;
  }
  // Without duplicates nothing is kept.
  const EntryOwnership none({entries[0], entries[1]}, Path("lockfile"),
                            Path("metadata"));
  EXPECT_FALSE(none.NamedOnlyByDuplicates(Path("2.txt")));
}

// A line may name a path of any length; the log shows as much of it as a
// path that names a file can have.
TEST_F(EntryOwnershipTest, LogLinesShowPathsUpToThePathLimit) {
  const std::string dump(PATH_MAX + 10, 'x');
  base::test::ScopedLogCapture log;
  EntryOwnership({Entry(dump, "", {In("lockfile")})}, Path("lockfile"),
                 Path("metadata"))
      .OwnFiles(0);
  EXPECT_THAT(LogLines(log),
              ElementsAre("WARNING: Leaving out attachment " + In("lockfile") +
                          " of crash report " + std::string(PATH_MAX, 'x') +
                          "... (" + std::to_string(PATH_MAX + 10) +
                          " bytes): it is the lock file; it is neither sent "
                          "nor deleted"));
}

}  // namespace
}  // namespace ondrel
