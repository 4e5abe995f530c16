#include "tools/installer/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tools/installer/test/test_util.h"
#include "tools/installer/test/test_zip_writer.h"

namespace installer {
namespace {

class ZipExtractTest : public testing::Test {
 protected:
  void SetUp() override {
    umask(022);
    root_ = dir_.Path("root");
    outside_ = dir_.Path("outside");
    mkdir(root_.c_str(), 0755);
    mkdir(outside_.c_str(), 0755);
  }

  // Extracts an archive of `entries` below the root; records hook calls.
  bool Extract(const std::vector<TestZipEntry>& entries,
               const std::string& target = "") {
    std::string path = dir_.Path("archive.zip");
    WriteFile(path, WriteTestZip(entries));
    ZipArchive archive;
    if (OpenZipArchive(path.c_str(), &archive) != 0) return false;
    hooked_.clear();
    bool ok = mzExtractRecursive(
        &archive, target.empty() ? root_.c_str() : target.c_str(),
        [this](const ExtractedEntry& entry) { hooked_.push_back(entry.path); });
    CloseZipArchive(&archive);
    return ok;
  }

  TempDir dir_;
  std::string root_;
  std::string outside_;
  std::vector<std::string> hooked_;
};

TEST_F(ZipExtractTest, CreatesDirectoriesFilesAndLinks) {
  CapturedOutput output;
  ASSERT_TRUE(Extract({TestZipEntry::Dir("d/"),
                       TestZipEntry::File("d/e/f", "data", true),
                       TestZipEntry::Symlink("d/l", "e/f")}));
  EXPECT_EQ(ReadFile(root_ + "/d/e/f"), "data");
  EXPECT_EQ(ReadFile(root_ + "/d/l"), "data");
  struct stat st;
  ASSERT_EQ(lstat((root_ + "/d/e/f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(lstat((root_ + "/d/e").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(output.out(), "minzip: Extracted dir \"" + root_ + "/d/\"\n" +
                              "minzip: Extracted file \"" + root_ +
                              "/d/e/f\"\n" + "minzip: Extracted symlink \"" +
                              root_ + "/d/l\" -> \"e/f\"\n");
  EXPECT_EQ(hooked_, (std::vector<std::string>{root_ + "/d/", root_ + "/d/e/f",
                                               root_ + "/d/l"}));
}

TEST_F(ZipExtractTest, RelativeTargetWritesNothing) {
  CapturedOutput output;
  EXPECT_FALSE(Extract({TestZipEntry::File("a", "x")}, "relative/dir"));
  EXPECT_EQ(output.out(),
            "minzip: mzExtractRecursive(): targetDir must be an absolute "
            "path.\n");
  EXPECT_FALSE(PathExists("relative"));
}

TEST_F(ZipExtractTest, NeverWritesThroughALink) {
  struct LinkCase {
    const char* label;
    std::vector<TestZipEntry> entries;
    const char* existing_link;  // Made below the root before extracting.
    std::string messages_start;
  };
  const LinkCase kCases[] = {
      {"through a link made by an earlier entry",
       {TestZipEntry::Symlink("a", "../outside"),
        TestZipEntry::File("a/evil", "x")},
       nullptr,
       ""},
      {"through a link that already existed",
       {TestZipEntry::File("cache/evil", "x")},
       "cache",
       "minzip: Can't create containing directory for \""},
      {"directory entry through an existing link",
       {TestZipEntry::Dir("cache/sub/")},
       "cache",
       "minzip: Can't create containing directory for \""},
      {"link target path that already exists",
       {TestZipEntry::Symlink("cache", "/")},
       "cache",
       "minzip: Can't symlink \""},
  };
  for (const LinkCase& c : kCases) {
    SCOPED_TRACE(c.label);
    if (c.existing_link)
      symlink(outside_.c_str(), (root_ + "/" + c.existing_link).c_str());
    CapturedOutput output;
    EXPECT_FALSE(Extract(c.entries));
    EXPECT_EQ(output.out().find(c.messages_start) != std::string::npos, true)
        << output.out();
    EXPECT_FALSE(PathExists(outside_ + "/evil"));
    EXPECT_FALSE(PathExists(outside_ + "/sub"));
    std::filesystem::remove_all(root_);
    mkdir(root_.c_str(), 0755);
  }
}

TEST_F(ZipExtractTest, ReplacesALinkWithTheFile) {
  WriteFile(outside_ + "/target", "keep");
  symlink((outside_ + "/target").c_str(), (root_ + "/f").c_str());
  CapturedOutput output;
  ASSERT_TRUE(Extract({TestZipEntry::File("f", "new")}));
  EXPECT_EQ(ReadFile(outside_ + "/target"), "keep");
  EXPECT_EQ(ReadFile(root_ + "/f"), "new");
  struct stat st;
  ASSERT_EQ(lstat((root_ + "/f").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Two entries for one path would leave on disk whichever came last, not
// the one a look-up by name finds.
TEST_F(ZipExtractTest, EntriesForOnePathAreRefusedBeforeWriting) {
  struct RepeatCase {
    const char* label;
    std::vector<TestZipEntry> entries;
    const char* path;
  };
  const RepeatCase kCases[] = {
      {"one name twice",
       {TestZipEntry::File("a", "first"), TestZipEntry::File("a", "second")},
       "a"},
      {"with a dot component",
       {TestZipEntry::File("d/a", "1"), TestZipEntry::File("d/./a", "2")},
       "d/a"},
      {"with a leading dot component",
       {TestZipEntry::File("a", "1"), TestZipEntry::File("./a", "2")},
       "a"},
      {"with a doubled slash",
       {TestZipEntry::File("d/a", "1"), TestZipEntry::File("d//a", "2")},
       "d/a"},
      {"a file and a directory",
       {TestZipEntry::File("a", "1"), TestZipEntry::Dir("a/")},
       "a"},
      {"a link and a file",
       {TestZipEntry::Symlink("a", "b"), TestZipEntry::File("a", "1")},
       "a"},
      {"a directory twice",
       {TestZipEntry::Dir("d/"), TestZipEntry::Dir("d//")},
       "d"},
  };
  for (const RepeatCase& c : kCases) {
    SCOPED_TRACE(c.label);
    CapturedOutput output;
    EXPECT_FALSE(Extract(c.entries));
    EXPECT_NE(output.out().find("minzip: More than one entry for \"" +
                                std::string(c.path) + "\" in Zip\n"),
              std::string::npos)
        << output.out();
    EXPECT_TRUE(hooked_.empty());
    EXPECT_TRUE(std::filesystem::is_empty(root_));
    std::filesystem::remove_all(root_);
    mkdir(root_.c_str(), 0755);
  }
}

TEST_F(ZipExtractTest, LinkFromAnotherHostIsAFile) {
  TestZipEntry entry = TestZipEntry::Symlink("l", "target");
  entry.version_made_by = 0x0014;
  CapturedOutput output;
  ASSERT_TRUE(Extract({entry}));
  struct stat st;
  ASSERT_EQ(lstat((root_ + "/l").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFile(root_ + "/l"), "target");
}

TEST_F(ZipExtractTest, BadLinkTargets) {
  struct TargetCase {
    const char* label;
    TestZipEntry entry;
    std::string message;
  };
  TestZipEntry huge = TestZipEntry::Symlink("l", std::string(5000, 't'));
  TestZipEntry claims_huge = TestZipEntry::Symlink("l", "t");
  claims_huge.uncompressed_size = 0xffffffff;
  const TargetCase kCases[] = {
      {"empty", TestZipEntry::Symlink("l", ""),
       "minzip: Symlink entry \"" + root_ + "/l\" has no target\n"},
      {"longer than a path", huge,
       "minzip: Can't read symlink target for \"" + root_ + "/l\"\n"},
      {"length beyond its data", claims_huge,
       "minzip: Can't read symlink target for \"" + root_ + "/l\"\n"},
  };
  for (const TargetCase& c : kCases) {
    SCOPED_TRACE(c.label);
    CapturedOutput output;
    EXPECT_FALSE(Extract({c.entry}));
    EXPECT_NE(output.out().find(c.message), std::string::npos) << output.out();
    EXPECT_FALSE(PathExists(root_ + "/l"));
  }
}

TEST_F(ZipExtractTest, FileOverADirectoryFails) {
  mkdir((root_ + "/a").c_str(), 0755);
  CapturedOutput output;
  EXPECT_FALSE(Extract({TestZipEntry::File("a", "x")}));
  EXPECT_EQ(output.out().rfind(
                "minzip: Can't create target file \"" + root_ + "/a\": ", 0),
            0u);
}

TEST(OpenDirectoryHierarchyAtTest, Paths) {
  TempDir dir;
  int root = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  errno = 0;
  EXPECT_EQ(OpenDirectoryHierarchyAt(root, "", 0755, false), -1);
  EXPECT_EQ(errno, ENOENT);
  int fd = OpenDirectoryHierarchyAt(root, "x//y/z", 0755, true);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_TRUE(PathExists(dir.Path("x/y")));
  EXPECT_FALSE(PathExists(dir.Path("x/y/z")));
  WriteFile(dir.Path("file"), "");
  EXPECT_EQ(OpenDirectoryHierarchyAt(root, "file/sub", 0755, false), -1);
  EXPECT_EQ(errno, ENOTDIR);
  close(root);
}

}  // namespace
}  // namespace installer
