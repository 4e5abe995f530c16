// The reference clock: its timestamp file is read at a fixed interval and
// each batch goes to the observers' OnReferenceTimestamps.

#ifndef DEVICE_CLOCK_SOURCE_CLOCK_SOURCE_POSIX_H_
#define DEVICE_CLOCK_SOURCE_CLOCK_SOURCE_POSIX_H_

#include "base/files/file_path.h"
#include "base/time/time.h"
#include "device/clock_source/clock_source.h"
#include "device/clock_source/timestamp_file_clock.h"

namespace ondrel {

class ClockSourcePosix : public TimestampFileClock<ClockSource> {
 public:
  ClockSourcePosix(base::FilePath path, int buffer_size,
                   base::TimeDelta expected_tick_interval);
  ~ClockSourcePosix() override;
};

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_CLOCK_SOURCE_POSIX_H_
