// Reads a clock's timestamp file periodically into the clock's buffer: a
// packed array of native-endian int64 tick times, at most |buffer_size|
// of them per read, always from the start of the file.

#ifndef DEVICE_CLOCK_SOURCE_TIMESTAMPS_READER_POSIX_H_
#define DEVICE_CLOCK_SOURCE_TIMESTAMPS_READER_POSIX_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/time/time.h"
#include "base/timer/timer.h"

namespace ondrel {

class TimestampsReaderPosix {
 public:
  // The largest batch read at once (8 MiB): sizes come from the command
  // line and are checked before the buffer is allocated.
  static constexpr int kMaxBufferSize = 1 << 20;

  // The first read happens one |reading_interval| from now. |timestamps|
  // belongs to the clock and outlives the reader; |on_read| runs after
  // each read that produced at least one timestamp.
  TimestampsReaderPosix(base::FilePath path, base::TimeDelta reading_interval,
                        std::vector<int64_t>* timestamps, int buffer_size,
                        base::RepeatingClosure on_read);
  // A reader as above, or null (and no timer) when the file cannot be
  // opened now.
  static std::unique_ptr<TimestampsReaderPosix> CreateIfReadable(
      const base::FilePath& path, base::TimeDelta reading_interval,
      std::vector<int64_t>* timestamps, int buffer_size,
      base::RepeatingClosure on_read);
  // |buffer_size| limited to 0 .. kMaxBufferSize, with an error line when
  // it was out of range.
  static int CheckBufferSize(int buffer_size);

  TimestampsReaderPosix(const TimestampsReaderPosix&) = delete;
  TimestampsReaderPosix& operator=(const TimestampsReaderPosix&) = delete;
  ~TimestampsReaderPosix();

  // Restarts the timer: the next read comes one new interval from now.
  void SetReadingInterval(base::TimeDelta reading_interval);

  // One read: a failure empties the buffer; a read without one whole
  // timestamp leaves it alone; neither reaches |on_read|.
  void ReadTimestamps();

  // The process-wide counters of the throttled log lines start afresh.
  static void ResetLogCountersForTesting();

 private:
  const base::FilePath path_;
  std::vector<int64_t>* const timestamps_;
  const int buffer_size_;
  const base::RepeatingClosure on_read_;
  base::RepeatingTimer timer_;
};

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_TIMESTAMPS_READER_POSIX_H_
