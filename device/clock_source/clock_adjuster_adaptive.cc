/*
 * Turns each non-empty batch of reference ticks into one call of SetAdjustment on the steered
 * clock. Ticks pass through the lattice, which hands back spans of whole periods; their means run
 * through the two filters, and the mean filter output of the batch becomes average_interval_. Step
 * then derives the ratio from that average, or moves the previous ratio when the buffer delay is
 * being recovered. The delay error and the recovery switch are only stored when they arrive and
 * are read at the end of the next batch. The average, the state and the last ratio carry over
 * between batches.
 */
#include "device/clock_source/clock_adjuster_adaptive.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "base/logging.h"
#include "base/no_destructor.h"
#include "base/numerics/safe_conversions.h"
#include "device/clock_source/log_util.h"

namespace ondrel {
namespace {

// Widening a float to double is exact, so these compare exactly; 1.0 / 30000 computed in double
// would give a different value. The constants travel as doubles through the constructor and are
// narrowed back to float there without loss.
static_assert(static_cast<double>(ClockAdjusterAdaptive::kFrequencyMin) ==
              3.333333370392211e-05);
static_assert(static_cast<double>(ClockAdjusterAdaptive::kFrequencyMax) ==
              0.0010000000474974513);

// In microseconds, with the error taken as delay minus target: delays from 10000 to 12000 us count
// as in the band, and 9999 us is low.
constexpr double kTargetDelayUs = 11000;
// The delay band around the target, bounds included.
constexpr double kDelayBandUs = 1000;
// The ratio's step per batch during a recovery (40 ppm).
constexpr double kRecoveryStep = 4e-5;
// Added to every computed ratio.
constexpr double kRatioOffset = 3e-8;
// Further steps in one recovery state before giving up.
constexpr int kMaxRecoverySteps = 40;
constexpr int kLogEveryN = 10;
// The ratio handed to the clock stays within the clock's largest trim.
constexpr double kMaxRatioOffset =
    AdjustableClockSource::kMaxAdjustmentPpm / 1e6;

// Shared by all adjusters in the process, one counter per kind of line, so that a frequent message
// does not use up another's turn.
std::atomic<int> g_step_log_counter{0};
std::atomic<int> g_ratio_log_counter{0};
std::atomic<int> g_stall_log_counter{0};
std::atomic<int> g_limit_log_counter{0};

// Gaps are told once per interval for the whole process (a batch of a
// million gaps is one line); replaced when tests start afresh.
std::unique_ptr<base::LogRateLimiter>& GapLog() {
  // Holds a pointer rather than the limiter itself, and is returned by reference, so that
  // ResetLogCountersForTesting can swap in a new limiter.
  static base::NoDestructor<std::unique_ptr<base::LogRateLimiter>> log(
      std::make_unique<base::LogRateLimiter>(
          ClockAdjusterAdaptive::kLogInterval));
  return *log;
}

}  // namespace

double PpmToRatio(float ppm) {
  return static_cast<double>(ppm / 1000000.0f) + 1;
}

// The subtraction happens in double, before narrowing: floats just above 1 are about 0.12 ppm
// apart, coarser than the clock's step of about 0.06 ppm. A ratio of 1.00004 gives 40 ppm.
float RatioToPpm(double ratio) {
  return static_cast<float>(ratio * 1000000 - 1000000);
}

bool LargeTimestampGapDetected(base::TimeDelta interval,
                               base::TimeDelta expected,
                               base::TimeDelta last_ref, base::TimeDelta ref,
                               int index) {
  // The distance counts both ways. With 1000 us expected and a factor of 10, intervals of 11000 us
  // and of -9000 us are gaps, while 10999 us is not.
  const bool gap = (interval - expected).magnitude() >=
                   expected * TickLattice::kGapFactor;
  size_t held_back = 0;
  if (gap && GapLog()->ShouldLog(&held_back)) {
    LOG(WARNING) << "LargeTimestampGapDetected"
                 << ": time between ref tstamps: " << interval.InMicroseconds()
                 << " us. ref tstamp=" << ref.InMicroseconds()
                 << ", last_ref tstamp=" << last_ref.InMicroseconds()
                 << ", index=" << index
                 << base::LogRateLimiter::HeldBack(held_back);
  }
  return gap;
}

std::unique_ptr<ClockAdjuster> CreateClockAdjuster(
    ClockSource* reference, AdjustableClockSource* adjusting) {
  if (!reference || !adjusting) {
    LOG(ERROR) << "Null reference clock or output clock. Returning nullptr.";
    return nullptr;
  }
  return std::make_unique<ClockAdjusterAdaptive>(
      reference, adjusting, ClockAdjusterAdaptive::kFrequencyMin,
      ClockAdjusterAdaptive::kFrequencyMax);
}

// static
const char* ClockAdjusterAdaptive::StateName(int state) {
  switch (state) {
    case STATE_STEADY:
      return "STATE_STEADY";
    case STATE_CLOCK_SYNC:
      return "STATE_CLOCK_SYNC";
    case STATE_BUFFER_LOW:
      return "STATE_BUFFER_LOW";
    case STATE_BUFFER_HIGH:
      return "STATE_BUFFER_HIGH";
  }
  return "STATE_UNKNOWN";
}

// The initializers rely on the declaration order: expected_interval_ is declared ahead of the
// average, the lattice and the baseline, which are all built from it. The average starts at the
// nominal interval, so a batch without measurements still has a value to divide by.
ClockAdjusterAdaptive::ClockAdjusterAdaptive(ClockSource* reference,
                                             AdjustableClockSource* adjusting,
                                             double frequency_min,
                                             double frequency_max)
    : reference_(reference),
      adjusting_(adjusting),
      expected_interval_(reference->GetExpectedTickInterval()),
      average_interval_(expected_interval_.InMicrosecondsF()),
      lattice_(expected_interval_),
      long_baseline_(expected_interval_) {
  LOG(INFO) << "Create adaptive PLL adjuster with frequency_min="
            << frequency_min << " frequency_max=" << frequency_max;
  // The tick interval the reference would show through the current trim.
  const float y0 = static_cast<float>(
      PpmToRatio(adjusting_->GetAdjustmentPpm()) * average_interval_);
  // Both filters start from the same y0, so they begin settled at the present trim instead of
  // swinging in from 0.
  interval_filter_ = std::make_unique<SecondOrderLowPassFilter>(
      static_cast<float>(frequency_max), y0);
  tracking_loop_ = std::make_unique<AdaptiveLoopFilter>(
      static_cast<float>(frequency_min), max_bandwidth_, y0);
  // Registered last, once the filters that OnReferenceTimestamps uses exist.
  reference_->AddObserver(this);
}

ClockAdjusterAdaptive::~ClockAdjusterAdaptive() {
  reference_->RemoveObserver(this);
}

void ClockAdjusterAdaptive::OnReferenceTimestamps(
    const std::vector<int64_t>& timestamps) {
  // An empty batch takes no step at all: the trim, the state and a running recovery stay as they
  // are.
  if (timestamps.empty()) return;
  interval_sum_ = 0;
  interval_count_ = 0;
  stalled_count_ = 0;
  for (size_t i = 0; i < timestamps.size(); ++i) {
    ProcessTimestamp(base::saturated_cast<int>(i), timestamps[i]);
  }
  // Closes what the lattice still holds before the average is taken, so it counts in this batch.
  // After a trailing 0 this was already done in ProcessTimestamp.
  if (live_) Measure(lattice_.EndBatch());
  if (stalled_count_ > 0 &&
      ShouldLogEveryN(&g_stall_log_counter, kLogEveryN)) {
    LOG(WARNING) << "Reference timestamps did not advance: " << stalled_count_
                 << " of " << timestamps.size() << " skipped";
  }
  // Without measurements the previous average stands, which also avoids dividing by zero; Step
  // still runs and sends a trim.
  if (interval_count_ > 0) {
    average_interval_ = interval_sum_ / interval_count_;
  }
  Step(recovery_enabled_, delay_error_);
}

void ClockAdjusterAdaptive::OnAdjustingTimestamps(
    const std::vector<int64_t>& timestamps) {}

void ClockAdjusterAdaptive::OnAudioBufferDelayComputed(double delay_us) {
  delay_error_ = delay_us - kTargetDelayUs;
}

void ClockAdjusterAdaptive::SetBufferLevelRecovery(bool enabled) {
  recovery_enabled_ = enabled;
}

// static
void ClockAdjusterAdaptive::ResetLogCountersForTesting() {
  g_step_log_counter = 0;
  g_ratio_log_counter = 0;
  g_stall_log_counter = 0;
  g_limit_log_counter = 0;
  GapLog() = std::make_unique<base::LogRateLimiter>(kLogInterval);
}

void ClockAdjusterAdaptive::StartFrom(int64_t timestamp) {
  live_ = true;
  // With an average of 1000 us, a first tick at 5000000 gets a predecessor at 4999000, so its
  // first interval looks normal. This must be set before the baseline restarts from it.
  last_ref_tstamp_ = base::Microseconds(base::saturated_cast<int64_t>(
      static_cast<double>(timestamp) - average_interval_));
  lattice_.Restart();
  long_baseline_.Restart(last_ref_tstamp_);
  size_t held_back = 0;
  if (start_log_.ShouldLog(&held_back)) {
    LOG(INFO) << "Setting last_ref_tstamp_ to " << last_ref_tstamp_
              << base::LogRateLimiter::HeldBack(held_back);
  }
}

void ClockAdjusterAdaptive::ProcessTimestamp(int index, int64_t timestamp) {
  if (timestamp == 0) {
    // No tick (a file still zero-filled, or zeros after the last tick):
    // what came before is measured as at the end of a batch, and the next
    // live tick starts afresh.
    if (live_) Measure(lattice_.EndBatch());
    // Clearing live_ makes a run of zeros close the lattice only once. Setting the state below
    // also ends a buffer recovery, as it does for gaps, new lattices and ticks that do not
    // advance.
    live_ = false;
    ++stalled_count_;
    state_ = STATE_CLOCK_SYNC;
    return;
  }
  if (!live_) StartFrom(timestamp);
  const base::TimeDelta ref = base::Microseconds(timestamp);
  last_interval_ = ref - last_ref_tstamp_;
  const TickLattice::Result result = lattice_.Add(last_interval_);
  switch (result.event) {
    case TickLattice::Event::kNone:
      break;
    case TickLattice::Event::kGap:
      LargeTimestampGapDetected(result.span, expected_interval_,
                                ref - result.span, ref, index);
      state_ = STATE_CLOCK_SYNC;
      break;
    case TickLattice::Event::kNewLattice: {
      // The new lattice starts at the tick before this one.
      const base::TimeDelta start = last_ref_tstamp_;
      size_t held_back = 0;
      if (new_lattice_log_.ShouldLog(&held_back)) {
        LOG(WARNING) << "Reference ticks left their lattice: dropped "
                     << result.span.InMicroseconds() << " us from ref tstamp="
                     << (start - result.span).InMicroseconds()
                     << " to ref tstamp=" << start.InMicroseconds()
                     << ", index=" << index
                     << base::LogRateLimiter::HeldBack(held_back);
      }
      state_ = STATE_CLOCK_SYNC;
      break;
    }
  }
  // Needs the tick before this one, so it comes before last_ref_tstamp_ moves on, and before
  // Measure adds this result's spans to the baseline.
  if (result.begun) long_baseline_.NewLattice(last_ref_tstamp_);
  if (!last_interval_.is_positive()) {
    // A tick not later than the one before (a driver padding with its last
    // tick, a tick stamped late followed by one on time) falls inside the
    // span around it: counted for one line per batch.
    ++stalled_count_;
    state_ = STATE_CLOCK_SYNC;
  }
  last_ref_tstamp_ = ref;
  Measure(result);
}

// A span of 3 periods and 3003 us feeds 1001 us through the filters three times. The sum takes the
// filters' outputs, not the raw periods, and the count grows by 3.
void ClockAdjusterAdaptive::Measure(const TickLattice::Result& result) {
  // A span of k periods is k measurements of its mean.
  for (int s = 0; s < result.span_count; ++s) {
    const TickLattice::Span& span = result.spans[s];
    long_baseline_.AddMeasured(span.periods, span.length);
    const double period = span.length.InMicrosecondsF() / span.periods;
    for (int i = 0; i < span.periods; ++i) {
      interval_sum_ +=
          tracking_loop_->Update(interval_filter_->Update(period));
      interval_count_ += 1;
    }
  }
}

void ClockAdjusterAdaptive::Step(bool recovery, double delay_error) {
  const bool below = delay_error < -kDelayBandUs;
  const bool above = delay_error > kDelayBandUs;
  switch (state_) {
    case STATE_STEADY:
    case STATE_CLOCK_SYNC: {
      const double filtered =
          expected_interval_.InMicrosecondsF() / average_interval_;
      double ratio = filtered + kRatioOffset;
      // Checked before Restrain, so the long baseline is never asked about a ratio that is not
      // finite.
      if (!std::isfinite(ratio)) {
        // No usable interval (an expected interval of 0, say): the clock
        // keeps the factor it has.
        if (ShouldLogEveryN(&g_ratio_log_counter, kLogEveryN)) {
          LOG(ERROR) << "Clock ratio is not a number; keeping adj_factor "
                     << adj_factor_;
        }
        ratio = adj_factor_;
      } else {
        ratio = Restrain(filtered) + kRatioOffset;
      }
      // An exact comparison: one changed bit means sync. last_ratio_ starts at 0, so the first
      // step is never steady. It keeps the ratio from before any recovery step or limit.
      state_ = ratio != last_ratio_ ? STATE_CLOCK_SYNC : STATE_STEADY;
      adj_factor_ = ratio;
      last_ratio_ = ratio;
      // The recovery begins in this same batch, from the ratio just computed: at 1.0001 and a low
      // delay, 1.00006 is sent.
      if (recovery && (below || above)) EnterRecovery(below);
      break;
    }
    case STATE_BUFFER_LOW:
      ContinueRecovery(recovery, below, above);
      break;
    // The sides are swapped here: in the high state, above means still out and below means
    // crossed.
    case STATE_BUFFER_HIGH:
      ContinueRecovery(recovery, above, below);
      break;
  }
  // Applied in each state, and the limited value is stored, so a recovery goes on from the limit
  // rather than from a value beyond it.
  LimitAdjFactor();
  if (ShouldLogEveryN(&g_step_log_counter, kLogEveryN)) {
    LOG(INFO) << "ClockAdjusterAdaptive: state: " << StateName(state_) << ", "
              << "adj_factor: " << adj_factor_ << ", "
              << "delay_error: " << delay_error << " "
              << "(recovery: " << (recovery ? "on" : "off") << ")";
  }
  adjusting_->SetAdjustment(RatioToPpm(adj_factor_));
}

double ClockAdjusterAdaptive::Restrain(double filtered) {
  const double restrained = long_baseline_.Restrain(filtered);
  size_t held_back = 0;
  if (restrained != filtered && restraint_log_.ShouldLog(&held_back)) {
    LOG(WARNING) << "Clock ratio " << filtered
                 << " strays from the reference's long-term rate; restrained"
                 << " to " << restrained
                 << base::LogRateLimiter::HeldBack(held_back);
  }
  return restrained;
}

void ClockAdjusterAdaptive::LimitAdjFactor() {
  // With a largest trim of 5000 ppm, the ratio stays within 0.995 and 1.005.
  const double limited =
      std::clamp(adj_factor_, 1 - kMaxRatioOffset, 1 + kMaxRatioOffset);
  if (limited == adj_factor_) return;
  if (ShouldLogEveryN(&g_limit_log_counter, kLogEveryN)) {
    LOG(WARNING) << "Clock ratio " << adj_factor_
                 << " is beyond the largest trim; limited to " << limited;
  }
  adj_factor_ = limited;
}

void ClockAdjusterAdaptive::EnterRecovery(bool low) {
  (low ? low_recovery_steps_ : high_recovery_steps_) = 0;
  state_ = low ? STATE_BUFFER_LOW : STATE_BUFFER_HIGH;
  adj_factor_ += low ? -kRecoveryStep : kRecoveryStep;
}

void ClockAdjusterAdaptive::ContinueRecovery(bool recovery, bool still_out,
                                             bool crossed) {
  // Read first, because EnterRecovery changes state_.
  const bool low = state_ == STATE_BUFFER_LOW;
  if (!recovery || (!still_out && !crossed)) {
    // Back in the band: this step sends the recovery's output once more.
    state_ = STATE_CLOCK_SYNC;
    return;
  }
  // Crossing the whole band between two batches turns straight into the opposite recovery, with
  // its step count back at 0 and one step the other way from the present ratio.
  if (crossed) {
    EnterRecovery(!low);
    return;
  }
  adj_factor_ += low ? -kRecoveryStep : kRecoveryStep;
  int& steps = low ? low_recovery_steps_ : high_recovery_steps_;
  // The old count is compared, so 40 further steps stay in the state and the 41st, still applied,
  // leaves it; with the entering step that makes 42 steps, or 1680 ppm. The next batch starts
  // again from the filters' ratio and may enter a new recovery at once.
  if (steps++ >= kMaxRecoverySteps) {
    LOG(WARNING) << "Too long in the buffer " << (low ? "low" : "high")
                 << " recovery state!";
    state_ = STATE_CLOCK_SYNC;
  }
}

}  // namespace ondrel
