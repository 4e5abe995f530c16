// How the clock loop runs, as the dock's debug command and state records
// name it.

#ifndef DEVICE_CLOCK_SOURCE_CLOCK_ADJUSTER_STATUS_H_
#define DEVICE_CLOCK_SOURCE_CLOCK_ADJUSTER_STATUS_H_

namespace ondrel {

enum class ClockAdjusterStatus : int {
  ON = 0,   // Timestamps are read and adjustments written.
  DRY = 1,  // Adjustments are computed and logged, the file is not written.
  OFF = 2,  // Nothing is read or adjusted.
};

// "ON", "DRY" or "OFF".
inline const char* ClockAdjusterStatusName(ClockAdjusterStatus status) {
  switch (status) {
    case ClockAdjusterStatus::ON:
      return "ON";
    case ClockAdjusterStatus::DRY:
      return "DRY";
    case ClockAdjusterStatus::OFF:
      return "OFF";
  }
  return "UNKNOWN";
}

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_CLOCK_ADJUSTER_STATUS_H_
