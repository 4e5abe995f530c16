#include "components/metrics/metric_sample_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/files/scoped_file.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"

namespace ondrel {
namespace {

constexpr size_t kLengthFieldSize = 4;

// The value of a histogram record split at single spaces: exactly
// |expected| pieces, a non-empty name first, then whole 32-bit integers.
bool ParseHistogramValue(std::string_view value, size_t expected,
                         std::string* name, int* numbers) {
  const std::vector<std::string> pieces = base::SplitString(
      value, " ", base::TRIM_WHITESPACE, base::SPLIT_WANT_ALL);
  if (pieces.size() != expected || pieces[0].empty()) return false;
  for (size_t i = 1; i < expected; ++i) {
    if (!base::StringToInt(pieces[i], &numbers[i - 1])) return false;
  }
  *name = pieces[0];
  return true;
}

// Reads exactly |size| bytes unless the file ends or fails first.
bool ReadFully(int fd, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = HANDLE_EINTR(read(fd, buffer + done, size - done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::unique_ptr<MetricSample> ParseMetricSample(std::string_view body) {
  if (body.empty()) return nullptr;
  const std::vector<std::string> parts =
      base::SplitString(body, std::string_view("\0", 1), base::TRIM_WHITESPACE,
                        base::SPLIT_WANT_ALL);
  // The kind, the value and the empty piece after the final NUL.
  if (parts.size() != 3) return nullptr;
  const std::string& kind = parts[0];
  const std::string& value = parts[1];
  std::string name;
  int n[4] = {};
  if (kind == "crash") return MetricSample::CrashSample(value);
  if (kind == "useraction") return MetricSample::UserActionSample(value);
  if (kind == "histogram") {
    if (!ParseHistogramValue(value, 5, &name, n)) return nullptr;
    return MetricSample::HistogramSample(name, n[0], n[1], n[2], n[3]);
  }
  if (kind == "linearhistogram") {
    if (!ParseHistogramValue(value, 3, &name, n)) return nullptr;
    return MetricSample::LinearHistogramSample(name, n[0], n[1]);
  }
  if (kind == "sparsehistogram") {
    if (!ParseHistogramValue(value, 2, &name, n)) return nullptr;
    return MetricSample::SparseHistogramSample(name, n[0]);
  }
  return nullptr;
}

void ReadMetricSampleRecords(
    int fd, std::string_view name,
    std::vector<std::unique_ptr<MetricSample>>* samples) {
  // Bytes read and records seen (parsed or not); records stepped over
  // cost no reading.
  size_t bytes_read = 0;
  size_t records = 0;
  char body[kMaxMetricSampleRecordSize];
  while (true) {
    if (bytes_read >= kMaxMetricSampleBytesPerCollection ||
        records >= kMaxMetricSamplesPerCollection) {
      LOG(WARNING) << "Metrics sample file " << name << ": stopped after "
                   << records << " records and " << bytes_read
                   << " bytes; the rest is dropped";
      return;
    }
    unsigned char length_field[kLengthFieldSize];
    if (!ReadFully(fd, reinterpret_cast<char*>(length_field),
                   kLengthFieldSize)) {
      return;
    }
    // The device's byte order, compared unsigned.
    const uint32_t length =
        uint32_t{length_field[0]} | uint32_t{length_field[1]} << 8 |
        uint32_t{length_field[2]} << 16 | uint32_t{length_field[3]} << 24;
    std::string_view record_body;
    if (length <= kMaxMetricSampleRecordSize) {
      if (length < kLengthFieldSize) return;
      const size_t body_size = length - kLengthFieldSize;
      if (!ReadFully(fd, body, body_size)) return;
      record_body = std::string_view(body, body_size);
      bytes_read += length;
    } else {
      // Too long to be a record: step over it without reading it.
      bytes_read += kLengthFieldSize;
      const off_t skip = static_cast<off_t>(length) - kLengthFieldSize;
      if (lseek(fd, skip, SEEK_CUR) < 0) return;
    }
    ++records;
    std::unique_ptr<MetricSample> sample = ParseMetricSample(record_body);
    if (sample) samples->push_back(std::move(sample));
  }
}

void ReadMetricSamplesAndTruncate(
    const base::FilePath& path,
    std::vector<std::unique_ptr<MetricSample>>* samples) {
  ReadMetricSamplesAndTruncate(path, geteuid(), samples);
}

void ReadMetricSamplesAndTruncate(
    const base::FilePath& path, uid_t owner,
    std::vector<std::unique_ptr<MetricSample>>* samples,
    base::LogRateLimiter* locked_log) {
  // O_NOFOLLOW: a link planted in the shared directory is not followed.
  // O_NONBLOCK: opening a FIFO or device must not wait; it is refused below.
  base::ScopedFD fd(
      HANDLE_EINTR(open(path.value().c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK |
                                                  O_CLOEXEC | O_NOCTTY)));
  if (!fd.is_valid()) {
    if (errno != ENOENT) {
      PLOG(WARNING) << "Cannot open the metrics sample file " << path.value();
    }
    return;
  }
  struct stat info;
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    LOG(WARNING) << "The metrics sample file " << path.value()
                 << " is not a regular file; left alone";
    return;
  }
  // A second name for the file (a hard link planted in the shared
  // directory) or a file of another user (moved in from elsewhere) is
  // someone else's file: emptying it would destroy it.
  if (info.st_nlink != 1) {
    LOG(WARNING) << "The metrics sample file " << path.value() << " has "
                 << info.st_nlink << " links; left alone";
    return;
  }
  if (info.st_uid != owner) {
    LOG(WARNING) << "The metrics sample file " << path.value()
                 << " belongs to user " << info.st_uid << ", not " << owner
                 << "; left alone";
    return;
  }
  if (info.st_size == 0) return;
  // Not waiting: a writer that keeps the lock must not hold up the
  // collector (nor the daemon's shutdown, which waits for it). What the
  // file holds is read at the next collection.
  if (HANDLE_EINTR(flock(fd.get(), LOCK_EX | LOCK_NB)) != 0) {
    size_t held_back = 0;
    if (errno != EWOULDBLOCK) {
      PLOG(WARNING) << "Cannot lock the metrics sample file " << path.value();
    } else if (!locked_log || locked_log->ShouldLog(&held_back)) {
      LOG(WARNING) << "The metrics sample file " << path.value()
                   << " is locked by a writer; it is read at the next "
                      "collection"
                   << base::LogRateLimiter::HeldBack(held_back);
    }
    return;
  }
  ReadMetricSampleRecords(fd.get(), path.value(), samples);
  if (HANDLE_EINTR(ftruncate(fd.get(), 0)) != 0) {
    PLOG(ERROR) << "Cannot empty the metrics sample file " << path.value();
  }
  flock(fd.get(), LOCK_UN);
}

}  // namespace ondrel
