// An open file with explicit error codes, positioned and unpositioned I/O.
// Every read and write loops until it is complete or fails, and retries on
// EINTR.

#ifndef BASE_FILES_FILE_H_
#define BASE_FILES_FILE_H_

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>

#include "base/files/file_path.h"
#include "base/files/scoped_file.h"
#include "base/time/time.h"

namespace base {

class File {
 public:
  // Exactly one of the first five flags says how to open.
  enum Flags : uint32_t {
    FLAG_OPEN = 1 << 0,             // Only an existing file.
    FLAG_CREATE = 1 << 1,           // Only a new file.
    FLAG_OPEN_ALWAYS = 1 << 2,      // Existing, or a new one.
    FLAG_CREATE_ALWAYS = 1 << 3,    // A new one, replacing any existing.
    FLAG_OPEN_TRUNCATED = 1 << 4,   // Only an existing file, emptied.
    FLAG_READ = 1 << 5,
    FLAG_WRITE = 1 << 6,
    FLAG_APPEND = 1 << 7,           // Writes go to the end.
    FLAG_EXCLUSIVE_READ = 1 << 8,   // Accepted, no effect here.
    FLAG_EXCLUSIVE_WRITE = 1 << 9,  // Accepted, no effect here.
    FLAG_DELETE_ON_CLOSE = 1 << 10,  // Unsupported here: open fails.
    FLAG_CAN_DELETE_ON_CLOSE = 1 << 11,
  };

  enum Error {
    FILE_OK = 0,
    FILE_ERROR_FAILED = -1,
    FILE_ERROR_IN_USE = -2,
    FILE_ERROR_EXISTS = -3,
    FILE_ERROR_NOT_FOUND = -4,
    FILE_ERROR_ACCESS_DENIED = -5,
    FILE_ERROR_TOO_MANY_OPENED = -6,
    FILE_ERROR_NO_MEMORY = -7,
    FILE_ERROR_NO_SPACE = -8,
    FILE_ERROR_NOT_A_DIRECTORY = -9,
    FILE_ERROR_INVALID_OPERATION = -10,
    FILE_ERROR_SECURITY = -11,
    FILE_ERROR_ABORT = -12,
    FILE_ERROR_NOT_A_FILE = -13,
    FILE_ERROR_NOT_EMPTY = -14,
    FILE_ERROR_INVALID_URL = -15,
    FILE_ERROR_IO = -16,
    FILE_ERROR_MAX = -17,
  };

  enum Whence { FROM_BEGIN = 0, FROM_CURRENT = 1, FROM_END = 2 };

  struct Info {
    int64_t size = 0;
    bool is_directory = false;
    bool is_symbolic_link = false;
    Time last_modified;
    Time last_accessed;
    Time creation_time;  // The status-change time here.
    void FromStat(const struct stat& stat_info);
  };

  File() = default;
  // Opens |path| with |flags|; check IsValid() and error_details().
  File(const FilePath& path, uint32_t flags);
  explicit File(ScopedFD fd);
  explicit File(Error error_details) : error_details_(error_details) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() = default;

  void Initialize(const FilePath& path, uint32_t flags);

  bool IsValid() const { return file_.is_valid(); }
  // Whether opening created the file.
  bool created() const { return created_; }
  Error error_details() const { return error_details_; }
  int GetPlatformFile() const { return file_.get(); }
  int TakePlatformFile() { return file_.release(); }
  void Close() { file_.reset(); }

  // The new position, or -1.
  int64_t Seek(Whence whence, int64_t offset);

  // Read/Write return the number of bytes done (less than |size| only at
  // the end of the file for reads) or -1. Write at an offset ignores the
  // offset for a file opened with FLAG_APPEND.
  int Read(int64_t offset, char* data, int size);
  int ReadAtCurrentPos(char* data, int size);
  // One read(2) call: may return fewer bytes.
  int ReadAtCurrentPosNoBestEffort(char* data, int size);
  bool ReadAndCheck(int64_t offset, std::span<uint8_t> data);
  int Write(int64_t offset, const char* data, int size);
  int WriteAtCurrentPos(const char* data, int size);
  bool WriteAndCheck(int64_t offset, std::span<const uint8_t> data);

  // -1 on failure.
  int64_t GetLength() const;
  bool SetLength(int64_t length);
  // Makes written data durable (fsync).
  bool Flush();
  bool GetInfo(Info* info) const;

  File Duplicate() const;

  static Error OSErrorToFileError(int saved_errno);
  static Error GetLastFileError();
  // "FILE_ERROR_NOT_FOUND" and so on.
  static std::string ErrorToString(Error error);

 private:
  ScopedFD file_;
  Error error_details_ = FILE_ERROR_FAILED;
  bool created_ = false;
  bool append_ = false;
};

}  // namespace base

#endif  // BASE_FILES_FILE_H_
