/*
 * Polls a file on a timer and leaves the ticks it finds in a vector that belongs to the caller.
 * Each time the timer fires, the file is opened again and read from its start, the vector is cut
 * to the whole timestamps read, and the callback runs to use that same vector. A failed read does
 * not stop the timer, so a file that comes back is picked up by a later read.
 */
#include "device/clock_source/timestamps_reader_posix.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

#include "base/files/file.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/threading/scoped_blocking_call.h"
#include "device/clock_source/log_util.h"

namespace ondrel {
namespace {

constexpr int kTimestampBytes = sizeof(int64_t);
// A file that stays unreadable, or keeps yielding negative values, would
// otherwise log every read.
constexpr int kLogEveryN = 10;

std::atomic<int> g_read_error_log_counter{0};
std::atomic<int> g_negative_timestamp_log_counter{0};

}  // namespace

TimestampsReaderPosix::TimestampsReaderPosix(base::FilePath path,
                                             base::TimeDelta reading_interval,
                                             std::vector<int64_t>* timestamps,
                                             int buffer_size,
                                             base::RepeatingClosure on_read)
    : path_(std::move(path)),
      timestamps_(timestamps),
      buffer_size_(std::clamp(buffer_size, 0, kMaxBufferSize)),
      on_read_(std::move(on_read)) {
  timestamps_->resize(buffer_size_);
  SetReadingInterval(reading_interval);
}

TimestampsReaderPosix::~TimestampsReaderPosix() = default;

// static
std::unique_ptr<TimestampsReaderPosix> TimestampsReaderPosix::CreateIfReadable(
    const base::FilePath& path, base::TimeDelta reading_interval,
    std::vector<int64_t>* timestamps, int buffer_size,
    base::RepeatingClosure on_read) {
  // Only a probe: this file object is gone after the check, and each read opens the path anew.
  if (!base::File(path, base::File::FLAG_OPEN | base::File::FLAG_READ)
           .IsValid()) {
    return nullptr;
  }
  return std::make_unique<TimestampsReaderPosix>(
      path, reading_interval, timestamps, buffer_size, std::move(on_read));
}

// static
int TimestampsReaderPosix::CheckBufferSize(int buffer_size) {
  const int checked = std::clamp(buffer_size, 0, kMaxBufferSize);
  if (checked != buffer_size) {
    LOG(ERROR) << "Timestamp buffer size " << buffer_size
               << " is out of range; using " << checked;
  }
  return checked;
}

void TimestampsReaderPosix::SetReadingInterval(
    base::TimeDelta reading_interval) {
  // Starting a running timer replaces its schedule. The timer is a member and stops with the
  // reader, so the unretained pointer is not used after that.
  timer_.Start(FROM_HERE_WITH_EXPLICIT_FUNCTION("SetReadingInterval"),
               reading_interval,
               base::BindRepeating(&TimestampsReaderPosix::ReadTimestamps,
                                   base::Unretained(this)));
}

void TimestampsReaderPosix::ReadTimestamps() {
  base::ScopedBlockingCall blocking(FROM_HERE, base::BlockingType::MAY_BLOCK);
  // The last read may have cut the vector short: after one that gave 2 timestamps, reading 4 into
  // it would write past its end.
  timestamps_->resize(buffer_size_);

  // Stays -1 when the file cannot be opened, so that one check below covers both kinds of failure.
  int bytes = -1;
  int error = 0;
  {
    base::File file(path_, base::File::FLAG_OPEN | base::File::FLAG_READ);
    if (file.IsValid()) {
      bytes = file.Read(0, reinterpret_cast<char*>(timestamps_->data()),
                        buffer_size_ * kTimestampBytes);
    }
    // Taken before the block ends, as closing the file may overwrite errno.
    if (bytes < 0) error = errno;
  }
  if (bytes < 0) {
    if (ShouldLogEveryN(&g_read_error_log_counter, kLogEveryN)) {
      LOG(ERROR) << "Cannot read timestamps from " << path_.value() << ": "
                 << logging::SystemErrorCodeToString(error);
    }
    timestamps_->clear();
    return;
  }
  // A trailing partial timestamp is dropped; a read of none at all
  // delivers nothing, as observers expect at least one timestamp.
  if (bytes < kTimestampBytes) return;

  // For example, 20 bytes make 2 timestamps, and the last 4 bytes are ignored.
  timestamps_->resize(bytes / kTimestampBytes);
  for (int64_t timestamp : *timestamps_) {
    // A negative value is only logged; it stays in the batch.
    if (timestamp < 0 &&
        ShouldLogEveryN(&g_negative_timestamp_log_counter, kLogEveryN)) {
      LOG(ERROR) << "size: " << bytes << " Timestamp " << timestamp
                 << " overflows";
    }
  }
  on_read_.Run();
}

// static
void TimestampsReaderPosix::ResetLogCountersForTesting() {
  g_read_error_log_counter = 0;
  g_negative_timestamp_log_counter = 0;
}

}  // namespace ondrel
