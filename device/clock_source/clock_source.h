// Clocks seen through timestamp files: each read of a clock's file yields
// the newest batch of its tick times (microseconds), which the clock hands
// to its observers. The adjustable clock can also be trimmed, in ppm,
// through its adjustment file. Everything runs on one sequence.

#ifndef DEVICE_CLOCK_SOURCE_CLOCK_SOURCE_H_
#define DEVICE_CLOCK_SOURCE_CLOCK_SOURCE_H_

#include <cstdint>
#include <vector>

#include "base/time/time.h"

namespace ondrel {

class ClockSource {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
    // A batch read from a reference clock.
    virtual void OnReferenceTimestamps(
        const std::vector<int64_t>& timestamps) = 0;
    // A batch read from an adjustable clock.
    virtual void OnAdjustingTimestamps(
        const std::vector<int64_t>& timestamps) = 0;
  };

  virtual ~ClockSource() = default;
  virtual void AddObserver(Observer* observer) = 0;
  virtual void RemoveObserver(Observer* observer) = 0;
  // The nominal interval between two ticks.
  virtual base::TimeDelta GetExpectedTickInterval() = 0;
  // Timestamps taken per read.
  virtual int GetBufferSize() = 0;
  // Reads the timestamp file every |reading_interval|, the first time one
  // interval from now. A clock whose file cannot be opened stays as it was.
  virtual void Start(base::TimeDelta reading_interval) = 0;
  virtual void Stop() = 0;
  // Changes the interval of a started clock; nothing on a stopped one.
  virtual void SetReadingInterval(base::TimeDelta reading_interval) = 0;
};

class AdjustableClockSource : public ClockSource {
 public:
  class AdjustmentObserver {
   public:
    virtual ~AdjustmentObserver() = default;
    // Each adjustment the clock applies (also in dry-run mode).
    virtual void OnAdjustment(float ppm) = 0;
  };

  // One unit of the adjustment file: the single-precision number nearest
  // 0.05970764 ppm.
  static constexpr float kAdjustmentStepPpm = 0.0597076416015625f;
  // The largest trim either way. The loop's own needs stay well inside it
  // (a reference 1000 ppm off plus a full buffer recovery of 42 steps of
  // 40 ppm); a trim beyond it only follows a broken reference, and would be
  // heard as a pitch change of more than 8 cents.
  static constexpr float kMaxAdjustmentPpm = 5000;

  virtual void AddAdjustmentObserver(AdjustmentObserver* observer) = 0;
  virtual void RemoveAdjustmentObserver(AdjustmentObserver* observer) = 0;
  virtual float GetAdjustmentStepPpm() = 0;
  // The current trim in ppm.
  virtual float GetAdjustmentPpm() = 0;
  // Trims the clock to |ppm|, to the nearest unit; the fraction left over
  // is carried into the next call. The trim never goes beyond
  // kMaxAdjustmentPpm either way: a larger value is limited to it (logged).
  virtual void SetAdjustment(float ppm) = 0;
  // In dry-run mode every adjustment is computed, logged and reported to
  // the observers, but the adjustment file is not written.
  virtual void SetDryRun(bool dry_run) = 0;
};

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_CLOCK_SOURCE_H_
