#include "device/clock_source/long_baseline.h"

#include <algorithm>

#include "base/check.h"
#include "device/clock_source/lattice_fit.h"

namespace ondrel {
namespace {

// Every entry but the newest holds kBlockPeriods or more, and the window
// keeps its oldest entry only while the rest holds fewer than
// kWindowPeriods.
constexpr size_t kCapacity =
    LongBaseline::kWindowPeriods / LongBaseline::kBlockPeriods + 2;

}  // namespace

LongBaseline::LongBaseline(base::TimeDelta expected)
    : expected_(expected), ring_(kCapacity) {}

void LongBaseline::Restart(base::TimeDelta at) {
  if (started_) {
    NewLattice(at);
    return;
  }
  started_ = true;
  counted_to_ = at;
}

void LongBaseline::AddMeasured(int periods, base::TimeDelta length) {
  counted_to_ += length;
  Push(periods, length.InMicroseconds());
}

void LongBaseline::NewLattice(base::TimeDelta at) {
  const base::TimeDelta stretch = at - counted_to_;
  const int64_t expected_us = expected_.InMicroseconds();
  if (stretch.is_inf() || expected_us <= 0) {
    counted_to_ = at;
    return;
  }
  const int64_t stretch_us = stretch.InMicroseconds();
  if (stretch_us <= 0) {
    // A step back: taken from the stretches after it, unless it goes back
    // by more than the window holds.
    if (stretch_us < -kWindowPeriods * expected_us) counted_to_ = at;
    return;
  }
  counted_to_ = at;
  int64_t periods = RoundedDivision(stretch_us, expected_us);
  int64_t length_us = stretch_us;
  if (periods > kMaxStretchPeriods) {
    // Its own rate, over kMaxStretchPeriods periods.
    const __int128 scaled =
        static_cast<__int128>(stretch_us) * kMaxStretchPeriods;
    const __int128 half = periods / 2;
    length_us = static_cast<int64_t>((scaled + half) / periods);
    periods = kMaxStretchPeriods;
  }
  Push(periods, length_us);
}

double LongBaseline::Restrain(double ratio) const {
  if (periods_ < kMinPeriods) return ratio;
  const double rate = expected_.InMicrosecondsF() *
                      static_cast<double>(periods_) /
                      static_cast<double>(length_us_);
  return std::clamp(ratio, std::min(1.0, rate - kRestraint),
                    std::max(1.0, rate + kRestraint));
}

void LongBaseline::Push(int64_t periods, int64_t length_us) {
  if (length_us <= 0) return;
  if (count_ > 0 &&
      (periods == 0 || At(count_ - 1).periods < kBlockPeriods)) {
    At(count_ - 1).periods += periods;
    At(count_ - 1).length_us += length_us;
  } else if (periods == 0) {
    return;
  } else {
    CHECK_LT(count_, ring_.size());
    At(count_++) = Entry{periods, length_us};
  }
  periods_ += periods;
  length_us_ += length_us;
  while (periods_ - At(0).periods >= kWindowPeriods) {
    periods_ -= At(0).periods;
    length_us_ -= At(0).length_us;
    first_ = (first_ + 1) % ring_.size();
    --count_;
  }
}

}  // namespace ondrel
