/*
 * Wraps a POSIX descriptor so that opening yields an error code and reads and writes cope with
 * partial transfers. Initialize turns the flags into open(2) flags and records the outcome in
 * error_details_, created_ and append_; the I/O methods then test IsValid() before touching the
 * descriptor. A failed read, write or seek returns -1 and leaves error_details_ as opening set it,
 * so its cause has to be taken from errno through GetLastFileError().
 */
#include "base/files/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "base/posix/eintr_wrapper.h"

namespace base {

File::File(const FilePath& path, uint32_t flags) { Initialize(path, flags); }

// Takes ownership of a descriptor opened elsewhere. Write() depends on append_, so the mode is
// asked of the descriptor itself; if fcntl fails, the file counts as not appending. created_ stays
// false.
File::File(ScopedFD fd) : file_(std::move(fd)) {
  error_details_ = file_.is_valid() ? FILE_OK : FILE_ERROR_FAILED;
  if (file_.is_valid()) {
    int status = fcntl(file_.get(), F_GETFL);
    append_ = status != -1 && (status & O_APPEND);
  }
}

File::File(File&& other) noexcept
    : file_(std::move(other.file_)),
      error_details_(other.error_details_),
      created_(other.created_),
      append_(other.append_) {}

// Assigning to file_ closes the descriptor held before.
File& File::operator=(File&& other) noexcept {
  file_ = std::move(other.file_);
  error_details_ = other.error_details_;
  created_ = other.created_;
  append_ = other.append_;
  return *this;
}

// Can be called again on an open file: the old descriptor is closed and the flags are cleared
// first, so each early return leaves an invalid file with an error code rather than traces of the
// previous one.
void File::Initialize(const FilePath& path, uint32_t flags) {
  file_.reset();
  created_ = false;
  append_ = false;
  if (flags & FLAG_DELETE_ON_CLOSE) {
    error_details_ = FILE_ERROR_INVALID_OPERATION;
    return;
  }

  // Keeps the descriptor from being inherited by a program started with exec.
  int open_flags = O_CLOEXEC;
  // With O_EXCL an existing path fails with EEXIST instead of being opened.
  if (flags & FLAG_CREATE) open_flags |= O_CREAT | O_EXCL;
  if (flags & FLAG_CREATE_ALWAYS) open_flags |= O_CREAT | O_TRUNC;
  if (flags & FLAG_OPEN_TRUNCATED) open_flags |= O_TRUNC;
  // Appending implies writing: FLAG_READ with FLAG_APPEND gives O_RDWR, FLAG_APPEND alone gives
  // O_WRONLY. With none of the three access flags the call fails before anything is opened or
  // created.
  if ((flags & FLAG_READ) && (flags & (FLAG_WRITE | FLAG_APPEND))) {
    open_flags |= O_RDWR;
  } else if (flags & (FLAG_WRITE | FLAG_APPEND)) {
    open_flags |= O_WRONLY;
  } else if (!(flags & FLAG_READ)) {
    error_details_ = FILE_ERROR_INVALID_OPERATION;
    return;
  }
  if (flags & FLAG_APPEND) open_flags |= O_APPEND;

  constexpr mode_t kMode = 0666;  // Narrowed by the umask.
  int fd = HANDLE_EINTR(open(path.value().c_str(), open_flags, kMode));
  // The first attempt had no O_CREAT, so ENOENT shows that the file is missing. Creating it with
  // O_EXCL then succeeds only if this call made the file, which is what lets created_ be exact
  // here.
  if (fd < 0 && (flags & FLAG_OPEN_ALWAYS)) {
    if (errno == ENOENT) {
      fd = HANDLE_EINTR(
          open(path.value().c_str(), open_flags | O_CREAT | O_EXCL, kMode));
      if (fd >= 0) created_ = true;
      // Lost a race with another creator: open what it made.
      if (fd < 0 && errno == EEXIST)
        fd = HANDLE_EINTR(open(path.value().c_str(), open_flags, kMode));
    }
  }
  if (fd < 0) {
    // errno must be read before another call can change it.
    error_details_ = GetLastFileError();
    return;
  }
  // FLAG_CREATE_ALWAYS sets created_ even when O_TRUNC emptied a file that already existed.
  if (flags & (FLAG_CREATE_ALWAYS | FLAG_CREATE)) created_ = true;
  file_.reset(fd);
  append_ = (flags & FLAG_APPEND) != 0;
  error_details_ = FILE_OK;
}

int64_t File::Seek(Whence whence, int64_t offset) {
  if (!IsValid()) return -1;
  // The equal values allow whence to be passed to lseek by a plain cast.
  static_assert(SEEK_SET == FROM_BEGIN && SEEK_CUR == FROM_CURRENT &&
                SEEK_END == FROM_END);
  return lseek(file_.get(), static_cast<off_t>(offset),
               static_cast<int>(whence));
}

// Uses pread, so the current position does not move. For 10 bytes asked with 6 left in the file,
// the first call gives 6, the next gives 0 and the result is 6. An error gives -1 even after some
// bytes were read.
int File::Read(int64_t offset, char* data, int size) {
  if (!IsValid() || size < 0 || offset < 0) return -1;
  int done = 0;
  while (done < size) {
    ssize_t n = HANDLE_EINTR(pread(file_.get(), data + done, size - done,
                                   offset + done));
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<int>(n);
  }
  return done;
}

// Advances the file position as it goes. After an error the result is -1, yet the position stays
// past the bytes already read.
int File::ReadAtCurrentPos(char* data, int size) {
  if (!IsValid() || size < 0) return -1;
  int done = 0;
  while (done < size) {
    ssize_t n = HANDLE_EINTR(read(file_.get(), data + done, size - done));
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<int>(n);
  }
  return done;
}

int File::ReadAtCurrentPosNoBestEffort(char* data, int size) {
  if (!IsValid() || size < 0) return -1;
  return static_cast<int>(HANDLE_EINTR(read(file_.get(), data, size)));
}

// Sizes that do not fit an int are refused before the cast. An empty span succeeds on a valid file
// with an offset of zero or more, since 0 bytes were asked and 0 were read.
bool File::ReadAndCheck(int64_t offset, std::span<uint8_t> data) {
  if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    return false;
  int size = static_cast<int>(data.size());
  return Read(offset, reinterpret_cast<char*>(data.data()), size) == size;
}

// Appending files take the other path because Linux appends on pwrite whatever the offset. Unlike
// Read(), an error after partial progress returns the count so far: 4 of 10 bytes written before
// the disk fills up gives 4.
int File::Write(int64_t offset, const char* data, int size) {
  if (append_) return WriteAtCurrentPos(data, size);
  if (!IsValid() || size < 0 || offset < 0) return -1;
  int done = 0;
  while (done < size) {
    ssize_t n = HANDLE_EINTR(pwrite(file_.get(), data + done, size - done,
                                    offset + done));
    if (n <= 0) return done > 0 ? done : -1;
    done += static_cast<int>(n);
  }
  return done;
}

int File::WriteAtCurrentPos(const char* data, int size) {
  if (!IsValid() || size < 0) return -1;
  int done = 0;
  while (done < size) {
    ssize_t n = HANDLE_EINTR(write(file_.get(), data + done, size - done));
    // A zero result also ends the loop, which would otherwise spin without progress.
    if (n <= 0) return done > 0 ? done : -1;
    done += static_cast<int>(n);
  }
  return done;
}

// A partial write counts as failure here, although its bytes are already in the file.
bool File::WriteAndCheck(int64_t offset, std::span<const uint8_t> data) {
  if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    return false;
  int size = static_cast<int>(data.size());
  return Write(offset, reinterpret_cast<const char*>(data.data()), size) ==
         size;
}

int64_t File::GetLength() const {
  struct stat file_info;
  if (!IsValid() || fstat(file_.get(), &file_info) != 0) return -1;
  return file_info.st_size;
}

// Cuts the file or extends it with zero bytes; the current position is left alone.
bool File::SetLength(int64_t length) {
  return IsValid() && length >= 0 &&
         HANDLE_EINTR(ftruncate(file_.get(), static_cast<off_t>(length))) ==
             0;
}

bool File::Flush() {
  return IsValid() && HANDLE_EINTR(fsync(file_.get())) == 0;
}

void File::Info::FromStat(const struct stat& stat_info) {
  is_directory = S_ISDIR(stat_info.st_mode);
  is_symbolic_link = S_ISLNK(stat_info.st_mode);
  size = stat_info.st_size;
  last_modified = Time::FromTimeSpec(stat_info.st_mtim);
  last_accessed = Time::FromTimeSpec(stat_info.st_atim);
  creation_time = Time::FromTimeSpec(stat_info.st_ctim);
}

// On failure *info is left unchanged.
bool File::GetInfo(Info* info) const {
  struct stat file_info;
  if (!IsValid() || fstat(file_.get(), &file_info) != 0) return false;
  info->FromStat(file_info);
  return true;
}

// The copy has its own descriptor but shares the open file description, so a Seek() or
// ReadAtCurrentPos() on one moves the position of the other. created_ is not carried over.
// Duplicating an invalid file gives a default File, with FILE_ERROR_FAILED whatever the source's
// own error was.
File File::Duplicate() const {
  if (!IsValid()) return File();
  int fd = fcntl(file_.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return File(GetLastFileError());
  File other{ScopedFD(fd)};
  other.append_ = append_;
  return other;
}

// Folds several errno values into one code, so the exact cause is lost; unlisted values become
// FILE_ERROR_FAILED.
File::Error File::OSErrorToFileError(int saved_errno) {
  switch (saved_errno) {
    case EACCES:
    case EISDIR:
    case EROFS:
    case EPERM:
      return FILE_ERROR_ACCESS_DENIED;
    case EBUSY:
    case ETXTBSY:
      return FILE_ERROR_IN_USE;
    case EEXIST:
      return FILE_ERROR_EXISTS;
    case EIO:
      return FILE_ERROR_IO;
    case ENOENT:
      return FILE_ERROR_NOT_FOUND;
    case ENFILE:
    case EMFILE:
      return FILE_ERROR_TOO_MANY_OPENED;
    case ENOMEM:
      return FILE_ERROR_NO_MEMORY;
    case ENOSPC:
    case EDQUOT:
      return FILE_ERROR_NO_SPACE;
    case ENOTDIR:
      return FILE_ERROR_NOT_A_DIRECTORY;
    case ENOTEMPTY:
      return FILE_ERROR_NOT_EMPTY;
    default:
      return FILE_ERROR_FAILED;
  }
}

File::Error File::GetLastFileError() { return OSErrorToFileError(errno); }

// There is no default label, so compilers that check switches over enums can point out an
// enumerator missing here. FILE_ERROR_MAX and values outside the enum give an empty string.
std::string File::ErrorToString(Error error) {
  switch (error) {
    case FILE_OK:
      return "FILE_OK";
    case FILE_ERROR_FAILED:
      return "FILE_ERROR_FAILED";
    case FILE_ERROR_IN_USE:
      return "FILE_ERROR_IN_USE";
    case FILE_ERROR_EXISTS:
      return "FILE_ERROR_EXISTS";
    case FILE_ERROR_NOT_FOUND:
      return "FILE_ERROR_NOT_FOUND";
    case FILE_ERROR_ACCESS_DENIED:
      return "FILE_ERROR_ACCESS_DENIED";
    case FILE_ERROR_TOO_MANY_OPENED:
      return "FILE_ERROR_TOO_MANY_OPENED";
    case FILE_ERROR_NO_MEMORY:
      return "FILE_ERROR_NO_MEMORY";
    case FILE_ERROR_NO_SPACE:
      return "FILE_ERROR_NO_SPACE";
    case FILE_ERROR_NOT_A_DIRECTORY:
      return "FILE_ERROR_NOT_A_DIRECTORY";
    case FILE_ERROR_INVALID_OPERATION:
      return "FILE_ERROR_INVALID_OPERATION";
    case FILE_ERROR_SECURITY:
      return "FILE_ERROR_SECURITY";
    case FILE_ERROR_ABORT:
      return "FILE_ERROR_ABORT";
    case FILE_ERROR_NOT_A_FILE:
      return "FILE_ERROR_NOT_A_FILE";
    case FILE_ERROR_NOT_EMPTY:
      return "FILE_ERROR_NOT_EMPTY";
    case FILE_ERROR_INVALID_URL:
      return "FILE_ERROR_INVALID_URL";
    case FILE_ERROR_IO:
      return "FILE_ERROR_IO";
    case FILE_ERROR_MAX:
      break;
  }
  return "";
}

}  // namespace base
