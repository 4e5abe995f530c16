/*
 * Tests the path helpers on real files, mostly inside a new temporary directory per test. Each
 * test builds a small layout, runs the helpers in sequence and reads the result back, so later
 * checks depend on earlier steps. Failure cases sit beside the successes and also check what
 * happens to output arguments. Two tests reach outside that directory: one reads /proc, and one
 * changes the TMPDIR variable of the whole process and puts it back.
 */
#include "base/files/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace base {
namespace {

class FileUtilTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }
  FilePath Path(const char* name) const {
    return temp_dir_.GetPath().Append(name);
  }
  ScopedTempDir temp_dir_;
};

TEST_F(FileUtilTest, ReadFileToString) {
  const FilePath file = Path("data");
  // The length is given because the text contains a zero byte, which must survive both writing and
  // reading.
  ASSERT_TRUE(WriteFile(file, std::string("abc\0def", 7)));

  // Old text in the string shows that reading replaces it rather than appending.
  std::string contents = "stale";
  EXPECT_TRUE(ReadFileToString(file, &contents));
  EXPECT_EQ(contents, std::string("abc\0def", 7));
  EXPECT_TRUE(ReadFileToString(file, nullptr));

  // A ".." component is refused even when it resolves to the same file.
  const FilePath sneaky = Path("sub").Append("..").Append("data");
  // With the directory in place the path would resolve, so only the ".." check can cause the
  // refusal.
  ASSERT_TRUE(CreateDirectory(Path("sub")));
  contents = "stale";
  EXPECT_FALSE(ReadFileToString(sneaky, &contents));
  EXPECT_EQ(contents, "");  // Cleared even on failure.

  EXPECT_FALSE(ReadFileToString(Path("missing"), &contents));
  EXPECT_EQ(contents, "");
  // A directory can be opened for reading, but the read itself fails.
  EXPECT_FALSE(ReadFileToString(temp_dir_.GetPath(), &contents));

  const struct {
    size_t max;
    bool success;
    // Only the first three bytes are compared, since a plain C string would end at the zero byte
    // in the data.
    const char* contents;
  } cases[] = {{0, false, ""}, {3, false, "abc"}, {7, true, "abc"},
               {100, true, "abc"}};
  for (const auto& c : cases) {
    // The file has 7 bytes. With max 3 the reader asks for 4, sees the limit passed and keeps
    // "abc"; max 7 is an exact fit and succeeds; max 0 fails after a single byte and leaves
    // nothing.
    EXPECT_EQ(ReadFileToStringWithMaxSize(file, &contents, c.max), c.success)
        << c.max;
    EXPECT_EQ(contents.substr(0, 3), c.contents) << c.max;
  }
}

TEST_F(FileUtilTest, ReadsFilesThatReportNoSize) {
  std::string contents;
  // The kernel produces this text on reading and reports size 0, so a reader that trusted the size
  // would return an empty string.
  ASSERT_TRUE(ReadFileToString(FilePath("/proc/self/status"), &contents));
  EXPECT_NE(contents.find("Pid:"), std::string::npos);
}

TEST_F(FileUtilTest, WriteAppendAndSize) {
  const FilePath file = Path("w");
  ASSERT_TRUE(WriteFile(file, "hello world"));
  // The shorter text shows the truncation: without it the file would read "byelo world".
  ASSERT_TRUE(WriteFile(file, "bye"));  // Truncates.
  ASSERT_TRUE(AppendToFile(file, "!"));
  std::string contents;
  ASSERT_TRUE(ReadFileToString(file, &contents));
  EXPECT_EQ(contents, "bye!");
  int64_t size = 0;
  EXPECT_TRUE(GetFileSize(file, &size));
  EXPECT_EQ(size, 4);
  EXPECT_FALSE(GetFileSize(Path("missing"), &size));
  // Appending does not create the file, and WriteFile below does not create missing parent
  // directories.
  EXPECT_FALSE(AppendToFile(Path("missing"), "x"));
  EXPECT_FALSE(WriteFile(Path("no/such/dir"), "x"));
}

TEST_F(FileUtilTest, WriteFileDescriptor) {
  const FilePath file = Path("fd");
  ScopedFD fd(open(file.value().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd.is_valid());
  // 1 MiB is sixteen times the reader's 64 KiB step, so reading it back exercises the loop as
  // well.
  const std::string data(1 << 20, 'x');
  EXPECT_TRUE(WriteFileDescriptor(fd.get(), data));
  // Empty data succeeds without calling write, so the contents compared below are unchanged.
  EXPECT_TRUE(WriteFileDescriptor(fd.get(), ""));
  std::string contents;
  ASSERT_TRUE(ReadFileToString(file, &contents));
  EXPECT_EQ(contents, data);
  EXPECT_FALSE(WriteFileDescriptor(-1, "x"));
}

TEST_F(FileUtilTest, DirectoriesAndDeletion) {
  const FilePath deep = Path("a").Append("b").Append("c");
  // Starts as a failure so that the check shows success really writes FILE_OK.
  File::Error error = File::FILE_ERROR_FAILED;
  EXPECT_TRUE(CreateDirectoryAndGetError(deep, &error));
  EXPECT_EQ(error, File::FILE_OK);
  EXPECT_TRUE(DirectoryExists(deep));
  EXPECT_TRUE(CreateDirectory(deep));  // Already there.
  ASSERT_TRUE(WriteFile(deep.Append("f"), "x"));
  // A hidden entry must be listed too, or the recursive delete below could not remove its
  // directory.
  ASSERT_TRUE(WriteFile(Path("a").Append(".hidden"), "x"));

  // A file in the way.
  EXPECT_FALSE(CreateDirectoryAndGetError(deep.Append("f").Append("g"),
                                          &error));
  // The climb stops at the existing directory c, then mkdir on the file "f" reports EEXIST; "g" is
  // never tried.
  EXPECT_EQ(error, File::FILE_ERROR_EXISTS);
  EXPECT_FALSE(CreateDirectory(deep.Append("f")));

  // On a directory DeleteFile uses rmdir, which refuses one that still has entries.
  EXPECT_FALSE(DeleteFile(Path("a")));  // Not empty.
  EXPECT_TRUE(DeleteFile(Path("missing")));
  EXPECT_TRUE(DeletePathRecursively(Path("missing")));
  EXPECT_TRUE(DeleteFile(deep.Append("f")));
  EXPECT_FALSE(PathExists(deep.Append("f")));
  EXPECT_TRUE(DeleteFile(deep));  // Empty directory.

  // Recursive delete removes links, not their targets.
  ASSERT_TRUE(WriteFile(Path("outside"), "keep"));
  ASSERT_TRUE(CreateSymbolicLink(Path("outside"), Path("a").Append("link")));
  // This link points back to the directory that holds "a" and "outside"; following it would delete
  // the file that must survive.
  ASSERT_TRUE(CreateSymbolicLink(temp_dir_.GetPath(),
                                 Path("a").Append("dirlink")));
  EXPECT_TRUE(DeletePathRecursively(Path("a")));
  EXPECT_FALSE(PathExists(Path("a")));
  EXPECT_TRUE(PathExists(Path("outside")));
}

TEST_F(FileUtilTest, ReplaceAndMove) {
  ASSERT_TRUE(WriteFile(Path("from"), "new"));
  ASSERT_TRUE(WriteFile(Path("to"), "old"));
  File::Error error = File::FILE_OK;
  EXPECT_TRUE(ReplaceFile(Path("from"), Path("to"), &error));
  std::string contents;
  ASSERT_TRUE(ReadFileToString(Path("to"), &contents));
  EXPECT_EQ(contents, "new");
  EXPECT_FALSE(PathExists(Path("from")));
  // The rename above took "from" away, so this one fails and error changes from its initial
  // FILE_OK.
  EXPECT_FALSE(ReplaceFile(Path("from"), Path("to"), &error));
  EXPECT_EQ(error, File::FILE_ERROR_NOT_FOUND);

  // Both names are in one directory, so this takes the rename path, not the copy and delete.
  EXPECT_TRUE(Move(Path("to"), Path("moved")));
  EXPECT_TRUE(PathExists(Path("moved")));
  EXPECT_FALSE(Move(Path("to"), Path("moved2")));

  EXPECT_TRUE(CopyFile(Path("moved"), Path("copy")));
  ASSERT_TRUE(ReadFileToString(Path("copy"), &contents));
  EXPECT_EQ(contents, "new");
}

TEST_F(FileUtilTest, TemporaryFilesArePrivate) {
  FilePath temp;
  ASSERT_TRUE(CreateTemporaryFileInDir(temp_dir_.GetPath(), &temp));
  EXPECT_EQ(temp.DirName(), temp_dir_.GetPath());
  int mode = 0;
  ASSERT_TRUE(GetPosixFilePermissions(temp, &mode));
  // The mode must be exactly 0600, with no access for group or others.
  EXPECT_EQ(mode, 0600);
  FilePath second;
  ASSERT_TRUE(CreateTemporaryFileInDir(temp_dir_.GetPath(), &second));
  EXPECT_NE(temp, second);
  // The parent directory is not created on demand.
  EXPECT_FALSE(CreateTemporaryFileInDir(Path("missing"), &temp));

  FilePath dir;
  ASSERT_TRUE(CreateTemporaryDirInDir(temp_dir_.GetPath(), "pre", &dir));
  EXPECT_TRUE(DirectoryExists(dir));
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(dir.BaseName().value().rfind("pre", 0), 0u);
}

TEST_F(FileUtilTest, GetTempDirFollowsTMPDIR) {
  const char* old = getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer from getenv; afterwards old is used only to
  // tell whether the variable was set.
  std::string saved = old ? old : "";
  const struct {
    const char* value;  // nullptr: unset.
    const char* expected;
  } cases[] = {{nullptr, "/tmp"}, {"", "/tmp"}, {"/var/x", "/var/x"}};
  for (const auto& c : cases) {
    if (c.value)
      setenv("TMPDIR", c.value, 1);
    else
      unsetenv("TMPDIR");
    FilePath dir;
    // These checks are EXPECT, not ASSERT, so a failure still reaches the code below that restores
    // TMPDIR for later tests.
    EXPECT_TRUE(GetTempDir(&dir));
    EXPECT_EQ(dir.value(), c.expected);
  }
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST_F(FileUtilTest, SymbolicLinks) {
  ASSERT_TRUE(WriteFile(Path("target"), "t"));
  // The target is stored as plain text and resolved from the link's own directory, so "target"
  // means the file beside the link.
  ASSERT_TRUE(CreateSymbolicLink(FilePath("target"), Path("link")));
  EXPECT_TRUE(IsLink(Path("link")));
  EXPECT_FALSE(IsLink(Path("target")));
  FilePath target;
  EXPECT_TRUE(ReadSymbolicLink(Path("link"), &target));
  EXPECT_EQ(target.value(), "target");
  EXPECT_FALSE(ReadSymbolicLink(Path("target"), &target));
  // On failure the output is emptied, so the value from the earlier success does not linger.
  EXPECT_TRUE(target.empty());
  // Both sides are resolved because the temporary directory's own path may contain links.
  EXPECT_EQ(MakeAbsoluteFilePath(Path("link")),
            MakeAbsoluteFilePath(Path("target")));
  EXPECT_FALSE(CreateSymbolicLink(FilePath("x"), Path("link")));  // Exists.
  // A dangling link is not an existing path.
  ASSERT_TRUE(CreateSymbolicLink(Path("nowhere"), Path("dangling")));
  EXPECT_FALSE(PathExists(Path("dangling")));
  // DeleteFile examines the link itself, so it removes what PathExists has just reported as
  // absent.
  EXPECT_TRUE(DeleteFile(Path("dangling")));
}

}  // namespace
}  // namespace base
