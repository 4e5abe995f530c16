/*
 * Sets up the shared timestamp-file clock for the reference role: the base class receives the
 * path, its two log texts and the observer method that each batch goes to.
 */
#include "device/clock_source/clock_source_posix.h"

#include <utility>

namespace ondrel {

ClockSourcePosix::ClockSourcePosix(base::FilePath path, int buffer_size,
                                   base::TimeDelta expected_tick_interval)
    : TimestampFileClock(
          std::move(path), buffer_size, expected_tick_interval,
          {"ClockSourcePosix started reading timestamps.",
           "ClockSroucePosix not reading timestamps: file path is not valid : ",
           &Observer::OnReferenceTimestamps}) {}

ClockSourcePosix::~ClockSourcePosix() = default;

}  // namespace ondrel
