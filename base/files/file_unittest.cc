/*
 * Runs File, ScopedFD and MemoryMappedFile against real files and checks return values, lengths
 * and error codes. The tests that need files build their paths with Path() inside a temporary
 * directory that SetUp makes. Contents are often prepared or checked through WriteFile and
 * ReadFileToString, so a fault in those helpers shows up here too. Tables of cases cover open
 * flags, errno mapping and mapping outcomes; the other tests are sequences in which each step
 * relies on the file state left by the one before.
 */
#include "base/files/file.h"

#include <fcntl.h>

#include <string>

#include "base/files/file_util.h"
#include "base/files/memory_mapped_file.h"
#include "base/posix/eintr_wrapper.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace base {
namespace {

class FileTest : public testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so tests may rely on the directory being
  // there.
  void SetUp() override { ASSERT_TRUE(temp_dir_.CreateUniqueTempDir()); }
  FilePath Path(const char* name) const {
    return temp_dir_.GetPath().Append(name);
  }
  ScopedTempDir temp_dir_;
};

TEST_F(FileTest, OpenFlags) {
  const FilePath existing = Path("existing");
  ASSERT_TRUE(WriteFile(existing, "abc"));
  const FilePath missing = Path("missing");
  const struct {
    const char* name;
    uint32_t flags;
    bool existing_file;
    File::Error error;
    // Truncating an existing file under FLAG_CREATE_ALWAYS counts as created, while
    // FLAG_OPEN_TRUNCATED does not.
    bool created;
    // The result of GetLength() after the open: 3 when "abc" survives, 0 when the file is new or
    // truncated, -1 when the open failed.
    int64_t length_after;
  } cases[] = {
      {"open existing", File::FLAG_OPEN | File::FLAG_READ, true, File::FILE_OK,
       false, 3},
      {"open missing", File::FLAG_OPEN | File::FLAG_READ, false,
       File::FILE_ERROR_NOT_FOUND, false, -1},
      {"create existing", File::FLAG_CREATE | File::FLAG_WRITE, true,
       File::FILE_ERROR_EXISTS, false, -1},
      {"create missing", File::FLAG_CREATE | File::FLAG_WRITE, false,
       File::FILE_OK, true, 0},
      {"open always missing", File::FLAG_OPEN_ALWAYS | File::FLAG_WRITE, false,
       File::FILE_OK, true, 0},
      {"open always existing", File::FLAG_OPEN_ALWAYS | File::FLAG_READ, true,
       File::FILE_OK, false, 3},
      {"create always existing", File::FLAG_CREATE_ALWAYS | File::FLAG_WRITE,
       true, File::FILE_OK, true, 0},
      {"open truncated existing", File::FLAG_OPEN_TRUNCATED | File::FLAG_WRITE,
       true, File::FILE_OK, false, 0},
      {"open truncated missing", File::FLAG_OPEN_TRUNCATED | File::FLAG_WRITE,
       false, File::FILE_ERROR_NOT_FOUND, false, -1},
      {"no access mode", File::FLAG_OPEN, true,
       File::FILE_ERROR_INVALID_OPERATION, false, -1},
  };
  for (const auto& c : cases) {
    // Rows truncate or create these files, so both are put back before each open. DeleteFile also
    // succeeds when the previous row created nothing.
    ASSERT_TRUE(WriteFile(existing, "abc"));
    ASSERT_TRUE(DeleteFile(missing));
    File file(c.existing_file ? existing : missing, c.flags);
    EXPECT_EQ(file.error_details(), c.error) << c.name;
    EXPECT_EQ(file.IsValid(), c.error == File::FILE_OK) << c.name;
    EXPECT_EQ(file.created(), c.created) << c.name;
    EXPECT_EQ(file.GetLength(), c.length_after) << c.name;
  }
}

TEST_F(FileTest, ReadWriteAtOffsets) {
  File file(Path("f"), File::FLAG_CREATE | File::FLAG_READ | File::FLAG_WRITE);
  ASSERT_TRUE(file.IsValid());
  EXPECT_EQ(file.Write(0, "0123456789", 10), 10);
  // The file ends at 10, so bytes 10 and 11 are never written, and the length becomes 12 + 2 = 14.
  EXPECT_EQ(file.Write(12, "xy", 2), 2);  // Leaves a hole of zeros.
  EXPECT_EQ(file.GetLength(), 14);

  char buffer[20] = {};
  EXPECT_EQ(file.Read(8, buffer, 6), 6);
  // The explicit length of 6 is needed because the expected text has zero bytes in the middle.
  EXPECT_EQ(std::string(buffer, 6), std::string("89\0\0xy", 6));
  EXPECT_EQ(file.Read(12, buffer, 10), 2);  // Short at the end.
  // An offset past the end reads 0 bytes, just like the end of the file; only the negative offset
  // below is an error.
  EXPECT_EQ(file.Read(20, buffer, 10), 0);
  EXPECT_EQ(file.Read(-1, buffer, 1), -1);

  // Leaves "0123", so reading from position 1 gives three bytes although ten are asked for.
  EXPECT_TRUE(file.SetLength(4));
  EXPECT_EQ(file.GetLength(), 4);
  EXPECT_TRUE(file.Flush());
  EXPECT_EQ(file.Seek(File::FROM_BEGIN, 1), 1);
  EXPECT_EQ(file.ReadAtCurrentPos(buffer, 10), 3);
  EXPECT_EQ(std::string(buffer, 3), "123");
  // The end is at 4, so writing one byte there gives the size of 5 checked below.
  EXPECT_EQ(file.Seek(File::FROM_END, 0), 4);
  EXPECT_EQ(file.WriteAtCurrentPos("Z", 1), 1);

  File::Info info;
  ASSERT_TRUE(file.GetInfo(&info));
  EXPECT_EQ(info.size, 5);
  EXPECT_FALSE(info.is_directory);

  // After Close() each operation must report its failure value: -1 for reads and writes, false for
  // SetLength.
  file.Close();
  EXPECT_FALSE(file.IsValid());
  EXPECT_EQ(file.Read(0, buffer, 1), -1);
  EXPECT_EQ(file.Write(0, "a", 1), -1);
  EXPECT_FALSE(file.SetLength(0));
}

TEST_F(FileTest, AppendIgnoresOffset) {
  ASSERT_TRUE(WriteFile(Path("log"), "ab"));
  // FLAG_APPEND gives write access without FLAG_WRITE, and the offset passed to Write has no
  // effect.
  File file(Path("log"), File::FLAG_OPEN | File::FLAG_APPEND);
  ASSERT_TRUE(file.IsValid());
  EXPECT_EQ(file.Write(0, "cd", 2), 2);
  std::string contents;
  ASSERT_TRUE(ReadFileToString(Path("log"), &contents));
  EXPECT_EQ(contents, "abcd");
  // The duplicate must keep append mode; otherwise its write at offset 0 would replace the "a".
  File duplicate = file.Duplicate();
  EXPECT_EQ(duplicate.Write(0, "e", 1), 1);
  ASSERT_TRUE(ReadFileToString(Path("log"), &contents));
  EXPECT_EQ(contents, "abcde");
}

// Checks both steps from errno to File::Error to name. EINVAL expects the general
// FILE_ERROR_FAILED rather than a value of its own.
TEST(FileErrorTest, ErrnoMappingAndText) {
  const struct {
    int err;
    File::Error error;
    const char* text;
  } cases[] = {
      {ENOENT, File::FILE_ERROR_NOT_FOUND, "FILE_ERROR_NOT_FOUND"},
      {EACCES, File::FILE_ERROR_ACCESS_DENIED, "FILE_ERROR_ACCESS_DENIED"},
      {EEXIST, File::FILE_ERROR_EXISTS, "FILE_ERROR_EXISTS"},
      {ENOSPC, File::FILE_ERROR_NO_SPACE, "FILE_ERROR_NO_SPACE"},
      {ENOTDIR, File::FILE_ERROR_NOT_A_DIRECTORY,
       "FILE_ERROR_NOT_A_DIRECTORY"},
      {EMFILE, File::FILE_ERROR_TOO_MANY_OPENED,
       "FILE_ERROR_TOO_MANY_OPENED"},
      {EIO, File::FILE_ERROR_IO, "FILE_ERROR_IO"},
      {EINVAL, File::FILE_ERROR_FAILED, "FILE_ERROR_FAILED"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(File::OSErrorToFileError(c.err), c.error) << c.err;
    EXPECT_EQ(File::ErrorToString(c.error), c.text);
  }
  EXPECT_EQ(File::ErrorToString(File::FILE_OK), "FILE_OK");
}

TEST_F(FileTest, ScopedFDClosesAndReleases) {
  // Keeps the bare number after the owner is gone, so that the descriptor can be probed from
  // outside.
  int raw = -1;
  {
    ScopedFD fd(HANDLE_EINTR(open("/dev/null", O_RDONLY)));
    ASSERT_TRUE(fd.is_valid());
    raw = fd.get();
  }
  // This must come before the next open(), which takes the lowest free number and could make raw
  // valid again.
  EXPECT_EQ(fcntl(raw, F_GETFD), -1);  // Closed.
  ScopedFD fd(HANDLE_EINTR(open("/dev/null", O_RDONLY)));
  // After release() nobody closes the descriptor until a new ScopedFD adopts it below.
  int kept = fd.release();
  EXPECT_FALSE(fd.is_valid());
  EXPECT_NE(fcntl(kept, F_GETFD), -1);
  ScopedFD moved(kept);
  // The move must empty the source, or both objects would close the same descriptor.
  ScopedFD target = std::move(moved);
  EXPECT_EQ(target.get(), kept);
  EXPECT_FALSE(moved.is_valid());
}

// An empty file is a valid mapping of length 0, whereas a missing file makes Initialize fail.
TEST_F(FileTest, MemoryMappedFile) {
  ASSERT_TRUE(WriteFile(Path("mapped"), "mapped bytes"));
  ASSERT_TRUE(WriteFile(Path("empty"), ""));
  const struct {
    const char* name;
    bool valid;
    const char* contents;
  } cases[] = {
      {"mapped", true, "mapped bytes"},
      {"empty", true, ""},
      {"missing", false, ""},
  };
  for (const auto& c : cases) {
    // Each row needs a new object because Initialize works once per object.
    MemoryMappedFile map;
    EXPECT_EQ(map.Initialize(Path(c.name)), c.valid) << c.name;
    EXPECT_EQ(map.IsValid(), c.valid);
    // Runs for the failed mapping too, so length() must be 0 there for the string to come out
    // empty.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.data()),
                          map.length()),
              c.contents);
  }
  MemoryMappedFile map;
  ASSERT_TRUE(map.Initialize(Path("mapped")));
  EXPECT_FALSE(map.Initialize(Path("mapped")));  // Only once.
}

}  // namespace
}  // namespace base
