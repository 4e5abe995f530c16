#include "crash/linux/entry_ownership.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "base/files/file_util.h"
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
// left out by name; the entry's own attachments stay.
TEST_F(EntryOwnershipTest, AttachmentsThatAreNotTheEntrysOwn) {
  struct Case {
    std::string attachment;
    const char* why;  // null: its own
  };
  const Case kCases[] = {
      {In("own.txt"), nullptr},
      {In("1.dmp"), nullptr},
      {In("missing.txt"), nullptr},
      {In("lockfile"), "it is the lock file"},
      {dir_.value() + "//./metadata", "it is the metadata file"},
      {dir_.value() + "/../minidumps/lockfile", "it is the lock file"},
      {In("lock-link"), "it is the lock file"},
      {In("2.dmp"), "another crash report names it"},
      {In("2.log"), "another crash report names it"},
      {In("2.txt"), "another crash report names it"},
      {In("hard.txt"), "another crash report names it"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.attachment);
    const std::vector<DumpInfo> entries = {
        Entry(In("1.dmp"), "", {c.attachment, In("own.txt")}), Second()};
    base::test::ScopedLogCapture log;
    const DumpInfo own =
        EntryOwnership(entries, Path("lockfile"), Path("metadata")).OwnFiles(0);
    EXPECT_EQ(own.dump(), In("1.dmp"));
    if (!c.why) {
      EXPECT_EQ(own.attachments(), entries[0].attachments());
      EXPECT_THAT(LogLines(log), IsEmpty());
      continue;
    }
    EXPECT_THAT(own.attachments(), ElementsAre(In("own.txt")));
    EXPECT_THAT(LogLines(log),
                ElementsAre("WARNING: Leaving out attachment " + c.attachment +
                            " of crash report " + In("1.dmp") + ": " + c.why +
                            "; it is neither sent nor deleted"));
  }
}

// A dump or log that is a bookkeeping file is cleared; the rest goes on.
TEST_F(EntryOwnershipTest, ADumpOrLogThatIsTheBookkeeping) {
  const std::vector<DumpInfo> entries = {
      Entry(In("lockfile"), In("metadata"), {In("own.txt")}), Second()};
  base::test::ScopedLogCapture log;
  EntryOwnership ownership(entries, Path("lockfile"), Path("metadata"));
  const DumpInfo own = ownership.OwnFiles(0);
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
  const DumpInfo second = ownership.OwnFiles(1);
  EXPECT_EQ(second.ToValue(), entries[1].ToValue());
}

// An entry listed twice (a rewrite cut short repeats lines) is one entry:
// its copies share their files. Entries that differ do not.
TEST_F(EntryOwnershipTest, AnEntryListedTwiceOwnsItsFiles) {
  const DumpInfo first = Entry(In("1.dmp"), "", {In("own.txt")});
  const std::vector<DumpInfo> entries = {first, Second(), first};
  base::test::ScopedLogCapture log;
  EntryOwnership ownership(entries, Path("lockfile"), Path("metadata"));
  EXPECT_EQ(ownership.OwnFiles(0).attachments(), first.attachments());
  EXPECT_EQ(ownership.OwnFiles(2).attachments(), first.attachments());
  EXPECT_THAT(LogLines(log), IsEmpty());

  // The same dump, written by another writer with other facts: two entries.
  MinidumpParams params = first.params();
  params.reason = "other";
  const std::vector<DumpInfo> different = {
      first, DumpInfo(first.dump(), "", first.dump_time(), params,
                      {In("own.txt")})};
  EXPECT_THAT(EntryOwnership(different, Path("lockfile"), Path("metadata"))
                  .OwnFiles(0)
                  .attachments(),
              IsEmpty());
}

}  // namespace
}  // namespace ondrel
