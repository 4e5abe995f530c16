#include "base/files/important_file_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "base/logging.h"
#include "base/metrics/histogram_functions.h"
#include "base/posix/eintr_wrapper.h"
#include "base/time/time.h"

namespace base {

namespace {

// Recorded in "ImportantFile.TempFileFailures[.suffix]"; values are stable.
enum TempFileFailure {
  kFailedCreating = 0,
  kFailedOpening = 1,
  kFailedClosing = 2,
  kFailedWriting = 3,
  kFailedRenaming = 4,
  kFailedFlushing = 5,
  kTempFileFailureMax,
};

std::string HistogramName(std::string_view name, std::string_view suffix) {
  std::string full(name);
  if (!suffix.empty()) {
    full.append(".").append(suffix);
  }
  return full;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = HANDLE_EINTR(write(fd, data.data(), data.size()));
    if (n <= 0) {
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Makes the rename itself durable.
bool SyncDirectory(const FilePath& dir) {
  ScopedFD fd(HANDLE_EINTR(
      open(dir.value().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  return fd.is_valid() && HANDLE_EINTR(fsync(fd.get())) == 0;
}

void LogFailure(const FilePath& path,
                std::string_view histogram_suffix,
                TempFileFailure step,
                const char* what,
                int error) {
  UmaHistogramEnumeration(
      HistogramName("ImportantFile.TempFileFailures", histogram_suffix), step,
      kTempFileFailureMax);
  LOG(WARNING) << "Failed to write " << path.value()
               << (histogram_suffix.empty() ? "" : " (")
               << histogram_suffix << (histogram_suffix.empty() ? "" : ")")
               << ": " << what << ": " << strerror(error) << " (" << error
               << ")";
}

}  // namespace

bool ImportantFileWriter::WriteFileAtomically(
    const FilePath& path,
    std::string_view data,
    std::string_view histogram_suffix) {
  const TimeTicks start = TimeTicks::Now();
  const FilePath dir = path.DirName();
  mode_t mode = 0600;
  struct stat existing;
  if (stat(path.value().c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  }

  FilePath temp_path;
  ScopedFD temp_fd = CreateAndOpenFdForTemporaryFileInDir(dir, &temp_path);
  if (!temp_fd.is_valid()) {
    LogFailure(path, histogram_suffix, kFailedCreating,
               "could not create temporary file", errno);
    return false;
  }
  const char* failed = nullptr;
  TempFileFailure step = kFailedCreating;
  const int fd = temp_fd.get();
  if (fchmod(fd, mode) != 0) {
    failed = "could not set the mode of the temporary file";
  } else if (!WriteAll(fd, data)) {
    step = kFailedWriting;
    failed = "could not write the temporary file";
  } else if (HANDLE_EINTR(fsync(fd)) != 0) {
    step = kFailedFlushing;
    failed = "could not flush the temporary file";
  }
  int error = errno;
  if (IGNORE_EINTR(close(temp_fd.release())) != 0 && !failed) {
    step = kFailedClosing;
    failed = "could not close the temporary file";
    error = errno;
  }
  if (!failed && rename(temp_path.value().c_str(), path.value().c_str()) != 0) {
    step = kFailedRenaming;
    failed = "could not move the temporary file into place";
    error = errno;
  }
  if (failed) {
    LogFailure(path, histogram_suffix, step, failed, error);
    unlink(temp_path.value().c_str());
    return false;
  }
  if (!SyncDirectory(dir)) {
    // The new content is in place; only its durability across a power loss
    // is in doubt.
    LogFailure(path, histogram_suffix, kFailedFlushing,
               "could not flush the directory", errno);
  }
  UmaHistogramTimes(HistogramName("ImportantFile.TimeToWrite", histogram_suffix),
                    TimeTicks::Now() - start);
  return true;
}

}  // namespace base
