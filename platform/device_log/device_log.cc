/*
 * Appends records to per-buffer text files and removes those of one process. Both print functions
 * pass their arguments to PrintV, which formats a complete line and appends it; clearing reads the
 * file, filters it and writes back the rest. Each operation holds a LockedBuffer while it touches
 * the file, so a clear cannot drop a record that another process using this lock adds meanwhile.
 * Errors travel back as negative errno values.
 */
#include "platform/device_log/device_log.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/device_log/device_log_format.h"

namespace {

// Opens (creating it and its directory when missing) the file of a buffer
// and holds an exclusive lock on it until destroyed: writers and clears of
// all processes take turns.
class LockedBuffer {
 public:
  // Check error() before using fd(): when opening or locking fails, the object still exists but
  // holds no lock.
  explicit LockedBuffer(int buffer_id) {
    std::string dir = device_log::Directory();
    mkdir(dir.c_str(), 0777);  // Failures show up when opening.
    std::string path = device_log::BufferPath(buffer_id);
    // With O_APPEND each write goes to the current end of the file, which also makes the rewrite
    // after a truncation start at offset 0.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      error_ = -errno;
      return;
    }
    // A signal can interrupt the wait for the lock; that is not a failure, so it tries again.
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = -errno;
        return;
      }
    }
  }
  LockedBuffer(const LockedBuffer&) = delete;
  LockedBuffer& operator=(const LockedBuffer&) = delete;
  ~LockedBuffer() {
    if (fd_ >= 0) close(fd_);  // Also releases the lock.
  }

  int fd() const { return fd_; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// Writes all of |data|; 0 or a negative errno value.
int WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  // write may accept fewer bytes than asked for, so the loop resumes after those already written.
  while (done < data.size()) {
    ssize_t written = write(fd, data.data() + done, data.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    done += static_cast<size_t>(written);
  }
  return 0;
}

int PrintV(int buffer_id, int priority, const char* tag, const char* format,
           va_list args) {
  char* message = nullptr;
  if (vasprintf(&message, format, args) < 0) return -ENOMEM;
  // The line is complete before the lock is taken, so other processes do not wait during the
  // formatting.
  std::string line =
      device_log::FormatLine(getpid(), priority, tag ? tag : "", message);
  free(message);
  LockedBuffer buffer(buffer_id);
  if (buffer.error()) return buffer.error();
  int result = WriteAll(buffer.fd(), line);
  return result < 0 ? result : static_cast<int>(line.size());
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int __kestrix_log_clear_with_pid(
    int buffer_id, int pid) {
  LockedBuffer buffer(buffer_id);
  if (buffer.error()) return buffer.error();
  std::string content;
  char chunk[4096];
  ssize_t count;
  // Reads at an explicit offset, the number of bytes collected so far, until pread returns 0 at
  // the end of the file.
  while ((count = pread(buffer.fd(), chunk, sizeof(chunk), content.size())) !=
         0) {
    if (count < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    content.append(chunk, static_cast<size_t>(count));
  }
  std::string kept = device_log::RemoveLinesOfPid(content, pid);
  // An equal size means that no line was removed, so the file is left as it is.
  if (kept.size() == content.size()) return 0;
  // Empties the file under the same lock that covered the read, so no line added in between can be
  // lost.
  if (ftruncate(buffer.fd(), 0) != 0) return -errno;
  return WriteAll(buffer.fd(), kept);
}

__attribute__((visibility("default"))) int __kestrix_log_buf_print(
    int buffer_id, int priority, const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A variadic function cannot pass its "..." on to another one, so both entry points hand a
  // va_list to PrintV.
  int result = PrintV(buffer_id, priority, tag, format, args);
  va_end(args);
  return result;
}

__attribute__((visibility("default"))) int __kestrix_log_print(
    int priority, const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int result = PrintV(KESTRIX_LOG_ID_MAIN, priority, tag, format, args);
  va_end(args);
  return result;
}

}  // extern "C"
