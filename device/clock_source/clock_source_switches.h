// The clock loop's command-line switches, read once per process:
//   "reference-timestamps-path", "reference-timestamps-buffer-size",
//   "reference-expected-tick-interval-us" for the reference clock,
//   "adjusting-timestamps-path", "adjusting-timestamps-buffer-size",
//   "adjusting-expected-tick-interval-us" for the adjustable clock, and
//   "clock-adjusting-path" for its adjustment file.
// A clock exists only when all three of its switches are given; sizes and
// intervals are non-negative integers (0 when unusable).

#ifndef DEVICE_CLOCK_SOURCE_CLOCK_SOURCE_SWITCHES_H_
#define DEVICE_CLOCK_SOURCE_CLOCK_SOURCE_SWITCHES_H_

#include <memory>
#include <optional>

#include "base/files/file_path.h"
#include "device/clock_source/clock_source.h"

namespace ondrel {

struct ClockSourceSwitches {
  struct Clock {
    base::FilePath timestamps_path;
    int buffer_size = 0;
    int expected_tick_interval_us = 0;
  };
  std::optional<Clock> reference;
  std::optional<Clock> adjusting;
  base::FilePath adjustment_path;  // Empty when not given.
};

// The switches as the process's command line gave them at the first call
// (from any thread); later calls return the same.
const ClockSourceSwitches& GetClockSourceSwitches();
// The next call reads the command line again.
void ResetClockSourceSwitchesForTesting();

// The clocks the switches describe, or null when a clock's switches are
// incomplete.
std::unique_ptr<ClockSource> CreateReferenceClockSource();
std::unique_ptr<AdjustableClockSource> CreateAdjustableClockSource();

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_CLOCK_SOURCE_SWITCHES_H_
