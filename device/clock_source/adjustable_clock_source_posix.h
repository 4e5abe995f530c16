// The clock that is steered: its own timestamp file is read like the
// reference clock's (batches go to OnAdjustingTimestamps), and its trim is
// written to the adjustment file as a decimal count of hardware units.

#ifndef DEVICE_CLOCK_SOURCE_ADJUSTABLE_CLOCK_SOURCE_POSIX_H_
#define DEVICE_CLOCK_SOURCE_ADJUSTABLE_CLOCK_SOURCE_POSIX_H_

#include <string_view>

#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/observer_list.h"
#include "device/clock_source/clock_source.h"
#include "device/clock_source/timestamp_file_clock.h"

namespace ondrel {

// The adjustment file's text as a unit count: leading white space skipped,
// an optional sign, then the digits; whatever follows them is ignored, text
// without digits reads as 0, and a value beyond the int range is clamped.
int ParseClockAdjustment(std::string_view text);

class AdjustableClockSourcePosix
    : public TimestampFileClock<AdjustableClockSource> {
 public:
  // Opens the adjustment file (it must exist) and reads the current trim
  // from it; a missing file is logged and the clock then never adjusts.
  AdjustableClockSourcePosix(base::FilePath path, int buffer_size,
                             base::TimeDelta expected_tick_interval,
                             base::FilePath adjustment_path);
  ~AdjustableClockSourcePosix() override;

  // AdjustableClockSource:
  void AddAdjustmentObserver(AdjustmentObserver* observer) override;
  void RemoveAdjustmentObserver(AdjustmentObserver* observer) override;
  float GetAdjustmentStepPpm() override;
  float GetAdjustmentPpm() override;
  void SetAdjustment(float ppm) override;
  void SetDryRun(bool dry_run) override;

  // The process-wide counters of the throttled log lines start afresh.
  static void ResetLogCountersForTesting();

 private:
  // Writes |units| over the adjustment file; false when the write failed.
  bool WriteAdjustment(int units);
  void LogAdjustment(float old_ppm, float new_ppm);

  const base::FilePath adjustment_path_;
  base::File adjustment_file_;  // Open for the clock's life, if at all.
  int current_adjustment_ = 0;  // Units last written (or read at start).
  double residue_ = 0;          // The fraction of a unit carried forward.
  bool dry_run_ = false;
  base::ObserverList<AdjustmentObserver, /*check_empty=*/true>
      adjustment_observers_;
};

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_ADJUSTABLE_CLOCK_SOURCE_POSIX_H_
