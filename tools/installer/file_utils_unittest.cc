/*
 * Exercises the file helpers, the file mapping, the digests and the log against real files in a
 * temporary directory. The fixture builds one small set of files, directories and links, and the
 * tests read it under names relative to that directory. Expected log text is compared through a
 * capture object, so the wording and function names of the messages are part of what is pinned
 * here.
 */
#include "tools/installer/file_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tools/installer/installer_log.h"
#include "tools/installer/mapped_file.h"
#include "tools/installer/sha_sum.h"
#include "tools/installer/test/test_util.h"

namespace installer {
namespace {

// Both links point at things that exist, so a check that followed them would answer true where the
// tests expect false.
class FileUtilsTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.Path("file"), "content");
    WriteFile(dir_.Path("empty"), "");
    mkdir(dir_.Path("dir").c_str(), 0755);
    symlink(dir_.Path("file").c_str(), dir_.Path("file_link").c_str());
    symlink(dir_.Path("dir").c_str(), dir_.Path("dir_link").c_str());
  }

  TempDir dir_;
};

TEST_F(FileUtilsTest, KindsNeverFollowLinks) {
  struct KindCase {
    const char* name;
    bool regular, empty, directory;
  };
  // The columns are regular, empty and directory. An empty file is also regular, while a link is
  // none of the three, whatever it points at.
  const KindCase kCases[] = {
      {"file", true, false, false},      {"empty", true, true, false},
      {"dir", false, false, true},       {"file_link", false, false, false},
      {"dir_link", false, false, false},
  };
  for (const KindCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_.Path(c.name);
    EXPECT_EQ(IsRegularFile(path), c.regular);
    EXPECT_EQ(IsEmptyFile(path), c.empty);
    EXPECT_EQ(IsDir(path), c.directory);
  }
  CapturedOutput output;
  EXPECT_FALSE(IsRegularFile(dir_.Path("missing")));
  EXPECT_EQ(output.err(),
            "Error: IsRegularFile(): Failed in stat() returns No such file or "
            "directory\n");
}

TEST_F(FileUtilsTest, RemoveFileOfAMissingFileLogsAndSucceeds) {
  CapturedOutput output;
  EXPECT_TRUE(RemoveFile(dir_.Path("missing")));
  // The line names RemoveFile although RemoveFileAt() does the unlinking and logs under that fixed
  // name.
  EXPECT_EQ(output.err(),
            "Error: RemoveFile(): Failed in unlink() returns No such file or "
            "directory\n");
}

TEST_F(FileUtilsTest, RemoveDirectoryUnlinksLinksWithoutFollowing) {
  std::string tree = dir_.Path("tree");
  mkdir(tree.c_str(), 0755);
  mkdir((tree + "/sub").c_str(), 0755);
  WriteFile(tree + "/sub/f", "x");
  // This link leads out of the tree to a directory that gets a file next. If removal followed the
  // link, "kept" would be gone afterwards.
  symlink(dir_.Path("dir").c_str(), (tree + "/outside").c_str());
  WriteFile(dir_.Path("dir/kept"), "kept");
  ASSERT_TRUE(RemoveDirectory(tree));
  EXPECT_FALSE(PathExists(tree));
  EXPECT_EQ(ReadFile(dir_.Path("dir/kept")), "kept");

  std::vector<std::string> names;
  ASSERT_TRUE(ListDirectory(dir_.path(), &names));
  // Directory order is not specified, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dir", "dir_link", "empty", "file",
                                             "file_link"}));
  CapturedOutput output;
  // The vector still holds five names from the listing above; the failing call has to empty it as
  // well.
  EXPECT_FALSE(ListDirectory(dir_.Path("file"), &names));
  EXPECT_TRUE(names.empty());
  EXPECT_NE(output.err().find(dir_.Path("file") + " is not a directory\n"),
            std::string::npos);
}

TEST_F(FileUtilsTest, MappedFile) {
  struct MapCase {
    const char* name;
    bool ok;
    std::string error;
  };
  // Mapping follows links, unlike the kind checks, so "file_link" yields the target's content. A
  // zero-length file passes the type check and fails only in mmap().
  const MapCase kCases[] = {
      {"file", true, ""},
      {"file_link", true, ""},
      {"empty", false, "Error: Initialize(): Error in mmap() returns "},
      {"dir", false,
       "Error: Initialize(): Attempting to mapping non-regular file.\n"},
      {"missing", false, "Error: Initialize(): Error in stat() returns "},
  };
  for (const MapCase& c : kCases) {
    SCOPED_TRACE(c.name);
    CapturedOutput output;
    MappedFile file(dir_.Path(c.name));
    EXPECT_EQ(file.Initialize(), c.ok);
    // rfind() at position 0 tests for a prefix, because the system's error text follows some of
    // these messages.
    EXPECT_EQ(output.err().rfind(c.error, 0), 0u) << output.err();
    if (c.ok) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()),
                            file.length()),
                "content");
    } else {
      EXPECT_EQ(file.descriptor(), -1);
    }
  }
}

// The copy is read from the file in two goes, the tail first: whatever
// the file holds by the second, the copy keeps the tail that was read, or
// is not made at all.
TEST_F(FileUtilsTest, SealedCopyKeepsTheTailReadFirst) {
  struct RewriteCase {
    const char* label;
    std::string rewritten;  // The file's content between the two reads.
    bool mapped;
    std::string copy;
  };
  // ReadTail(4) takes "tail", and Map() then needs the first 5 of the 9 bytes. A rewritten head
  // therefore gives "HEAD-" plus "tail". The grown file holds 14 bytes but the copy stays at 9,
  // and the shrunk one has only 4 bytes where 5 are needed, so no copy is made.
  const RewriteCase kCases[] = {
      {"unchanged", "head-tail", true, "head-tail"},
      {"tail rewritten", "head-TAIL", true, "head-tail"},
      {"head rewritten", "HEAD-TAIL", true, "HEAD-tail"},
      {"grown", "head-tail-more", true, "head-tail"},
      {"shrunk", "head", false, ""},
  };
  for (const RewriteCase& c : kCases) {
    SCOPED_TRACE(c.label);
    std::string path = dir_.Path("package");
    WriteFile(path, "head-tail");
    MappedFile file(path, MappedFile::Source::kPrivateCopy);
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.ReadTail(4));
    WriteFile(path, c.rewritten);  // Same file, new content.
    CapturedOutput output;
    ASSERT_EQ(file.Map(), c.mapped);
    if (c.mapped) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()),
                            file.length()),
                c.copy);
      EXPECT_EQ(file.copied_length(), c.copy.size());
    } else {
      EXPECT_EQ(output.err(),
                "Error: ReadAt(): File shrank while it was read\n");
      EXPECT_EQ(file.copied_length(), 0u);
      EXPECT_EQ(file.descriptor(), -1);
    }
  }
}

TEST_F(FileUtilsTest, Digests) {
  std::string hex;
  ASSERT_TRUE(FileShaSum(dir_.Path("empty"), &hex, "sha1"));
  // The well-known SHA-1 of zero bytes: an empty file has a digest, while the null buffer further
  // down is refused.
  EXPECT_EQ(hex, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  ASSERT_TRUE(FileShaSum(dir_.Path("file"), &hex, "sha256"));
  EXPECT_EQ(hex,
            "ed7002b439e9ac845f22357d822bac1444730fbdb6016d3ec9432297b9ec9f73");
  CapturedOutput output;
  // Hashing refuses a link even though its target is a regular file.
  EXPECT_FALSE(FileShaSum(dir_.Path("file_link"), &hex, "sha1"));
  EXPECT_EQ(output.err(), "Error: FileShaSum(): Not a regular file\n");
  output.Clear();
  EXPECT_FALSE(ShaSum(nullptr, 0, &hex, "sha1"));
  EXPECT_FALSE(ShaSum(reinterpret_cast<const uint8_t*>("x"), 1, &hex, "nope"));
  // The first message carries no newline of its own and the log adds none, so the two run
  // together.
  EXPECT_EQ(output.err(),
            "Error: ShaSum(): Invalid input argument.Error: ShaSum(): "
            "EVP_get_digestbyname() returns nullptr\n");
}

TEST(InstallerLogTest, LevelsStreamsAndLength) {
  CapturedOutput output;
  // The verbose flag is global and outlives a test, so it is set before use and cleared again
  // afterwards.
  SetVerbose(false);
  LOG_VERBOSE("hidden\n");
  LOG_INFO("info %d\n", 1);
  LOG_ERROR("error\n");
  EXPECT_EQ(output.out(), "");
  // The macros log __func__, which inside a test is the TestBody() method that the framework
  // generates.
  EXPECT_EQ(output.err(),
            "Info: TestBody(): info 1\nError: TestBody(): error\n");
  SetVerbose(true);
  LOG_VERBOSE("shown\n");
  SetVerbose(false);
  EXPECT_EQ(output.out(), "Verbose: TestBody(): shown\n");

  output.Clear();
  std::string long_message(2000, 'm');
  InstallerLog(LogLevel::kError, "Step", "%s", long_message.c_str());
  // The message buffer has 1024 bytes including the terminator, so 1023 of the 2000 characters
  // remain. The prefix is added later and does not count against them.
  EXPECT_EQ(output.err(), "Error: Step(): " + std::string(1023, 'm'));
}

}  // namespace
}  // namespace installer
