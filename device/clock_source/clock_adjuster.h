// A control loop that steers the adjustable clock from the reference
// clock's timestamps, fed once a batch on the clocks' sequence.

#ifndef DEVICE_CLOCK_SOURCE_CLOCK_ADJUSTER_H_
#define DEVICE_CLOCK_SOURCE_CLOCK_ADJUSTER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "device/clock_source/clock_source.h"

namespace ondrel {

class ClockAdjuster : public ClockSource::Observer {
 public:
  ~ClockAdjuster() override = default;
  void OnReferenceTimestamps(
      const std::vector<int64_t>& timestamps) override = 0;
  void OnAdjustingTimestamps(
      const std::vector<int64_t>& timestamps) override = 0;
  // The audio buffer's newest delay; used from the next batch on.
  virtual void OnAudioBufferDelayComputed(double delay_us) {}
  // Whether the buffer delay may steer the clock; from the next batch on.
  virtual void SetBufferLevelRecovery(bool enabled) {}
};

// The system's adjuster (adaptive) observing |reference| and trimming
// |adjusting|; both must outlive it. Null, with an error line, when either
// clock is missing.
std::unique_ptr<ClockAdjuster> CreateClockAdjuster(
    ClockSource* reference, AdjustableClockSource* adjusting);

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_CLOCK_ADJUSTER_H_
