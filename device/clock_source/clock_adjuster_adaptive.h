// The adaptive clock adjuster. Once a batch it filters the intervals
// between reference ticks (a low-pass pre-filter, then an adaptive tracking
// loop), turns nominal / measured interval into a ratio, and trims the
// adjustable clock to that ratio in ppm. When the audio buffer's delay
// strays more than 1 ms from its 11 ms target and recovery is enabled, it
// walks the ratio by 40 ppm a batch instead, for at most 42 batches in a
// row, until the delay is back. The filters see only measurements of whole
// periods between ticks in place on the reference's lattice (TickLattice:
// a span of k periods counts as k of its mean, ticks out of place fall
// inside the spans around them, gaps and phase moves are dropped whole).
// The filters' ratio never strays more than 250 ppm beyond the
// reference's rate over its last 10,000 periods, dropped time included,
// on the side away from 1 (LongBaseline), and the ratio never leaves the
// clock's largest trim.

#ifndef DEVICE_CLOCK_SOURCE_CLOCK_ADJUSTER_ADAPTIVE_H_
#define DEVICE_CLOCK_SOURCE_CLOCK_ADJUSTER_ADAPTIVE_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "base/log_rate_limiter.h"
#include "base/time/time.h"
#include "device/clock_source/clock_adjuster.h"
#include "device/clock_source/clock_filters.h"
#include "device/clock_source/clock_source.h"
#include "device/clock_source/long_baseline.h"
#include "device/clock_source/tick_lattice.h"

namespace ondrel {

// 1 + ppm / 10^6, the division in single precision.
double PpmToRatio(float ppm);
// (ratio - 1) * 10^6, narrowed to single precision.
float RatioToPpm(double ratio);
// Whether |interval| between the reference ticks |last_ref| and |ref| is a
// gap: 10 expected intervals or more away from |expected|. Gaps are logged
// at most once per kLogInterval, for the whole process.
bool LargeTimestampGapDetected(base::TimeDelta interval,
                               base::TimeDelta expected,
                               base::TimeDelta last_ref, base::TimeDelta ref,
                               int index);

class ClockAdjusterAdaptive : public ClockAdjuster {
 public:
  enum State {
    STATE_STEADY = 0,      // The ratio did not change at the last step.
    STATE_CLOCK_SYNC = 1,  // The ratio follows the filtered reference.
    STATE_BUFFER_LOW = 2,  // Delay too low: the ratio steps down.
    STATE_BUFFER_HIGH = 3  // Delay too high: the ratio steps up.
  };
  static const char* StateName(int state);

  // The lower bandwidth of the tracking loop and the corner of the
  // pre-filter, in cycles per tick (single-precision values).
  static constexpr float kFrequencyMin = 1.0f / 30000;
  static constexpr float kFrequencyMax = 0.001f;
  // The most a line that the reference's ticks can provoke at will (a
  // gap, a new lattice, a start) is logged: once per this interval.
  static constexpr base::TimeDelta kLogInterval =
      base::TimeDelta::FromSeconds(10);

  // Observes |reference| from now until destruction; both clocks outlive
  // the adjuster.
  ClockAdjusterAdaptive(ClockSource* reference,
                        AdjustableClockSource* adjusting,
                        double frequency_min, double frequency_max);
  ClockAdjusterAdaptive(const ClockAdjusterAdaptive&) = delete;
  ClockAdjusterAdaptive& operator=(const ClockAdjusterAdaptive&) = delete;
  ~ClockAdjusterAdaptive() override;

  // ClockAdjuster:
  void OnReferenceTimestamps(const std::vector<int64_t>& timestamps) override;
  void OnAdjustingTimestamps(const std::vector<int64_t>& timestamps) override;
  void OnAudioBufferDelayComputed(double delay_us) override;
  void SetBufferLevelRecovery(bool enabled) override;

  int state() const { return state_; }
  double adj_factor() const { return adj_factor_; }

  // The process-wide counters and limiters of the throttled log lines
  // start afresh.
  static void ResetLogCountersForTesting();

 private:
  // A live tick (not 0) after zeros or at the very start: a made-up
  // predecessor one average interval before it, taken as in place.
  void StartFrom(int64_t timestamp);
  void ProcessTimestamp(int index, int64_t timestamp);
  // Feeds the filters each span's periods as measurements of its mean.
  void Measure(const TickLattice::Result& result);
  // Once a batch: the new ratio or recovery step, handed to the clock.
  void Step(bool recovery, double delay_error);
  // The filters' ratio |filtered| (nominal / measured interval) kept near
  // the reference's long-term rate (LongBaseline::Restrain); a restraint
  // that bites is logged at most once per kLogInterval.
  double Restrain(double filtered);
  // Keeps the ratio handed to the clock within the clock's largest trim,
  // so that neither a broken reference nor a long recovery walks it out.
  void LimitAdjFactor();
  // Starts a recovery in the low (or high) state with one step down (up).
  void EnterRecovery(bool low);
  // One step in a recovery state: |still_out| when the delay is still on
  // the side that started it, |crossed| when it is now on the other.
  void ContinueRecovery(bool recovery, bool still_out, bool crossed);

  const float max_bandwidth_ = 0.1f;
  ClockSource* const reference_;
  AdjustableClockSource* const adjusting_;
  std::unique_ptr<SecondOrderLowPassFilter> interval_filter_;
  std::unique_ptr<AdaptiveLoopFilter> tracking_loop_;
  const base::TimeDelta expected_interval_;
  base::TimeDelta last_interval_;
  double average_interval_;  // us; the last batch's mean filter output.
  double interval_sum_ = 0;  // us
  int interval_count_ = 0;
  int stalled_count_ = 0;  // Ticks of the batch that did not advance.
  double adj_factor_ = 1.0;  // The ratio last handed to the clock.
  double last_ratio_ = 0;
  double delay_error_ = 0;  // us; the buffer delay minus its target.
  int low_recovery_steps_ = 0;
  int high_recovery_steps_ = 0;
  bool recovery_enabled_ = false;
  int state_ = STATE_CLOCK_SYNC;
  base::TimeDelta last_ref_tstamp_;
  // Ticks are coming: false before the first and after a tick of 0, which
  // is no tick (a timestamp file still zero-filled).
  bool live_ = false;
  TickLattice lattice_;
  LongBaseline long_baseline_;
  base::LogRateLimiter start_log_{kLogInterval};
  base::LogRateLimiter restraint_log_{kLogInterval};
  base::LogRateLimiter new_lattice_log_{kLogInterval};
};

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_CLOCK_ADJUSTER_ADAPTIVE_H_
