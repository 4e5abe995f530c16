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
  counted_to_ = at;
  if (stretch.is_inf() || expected_.InMicroseconds() <= 0) return;
  const int64_t stretch_us = stretch.InMicroseconds();
  // A step back beyond the window's whole span is forgotten.
  if (stretch_us == 0 ||
      stretch_us < -kWindowPeriods * expected_.InMicroseconds()) {
    return;
  }
  // Every stretch, a step back too, is rounded on its own: the fraction
  // of one jump never meets another's. A step back is owed (as its whole
  // periods and its time) and settled against the stretches after it.
  const Entry counted = Count(stretch_us);
  owed_.periods += counted.periods;
  owed_.length_us += counted.length_us;
  if (owed_.length_us < -kWindowPeriods * expected_.InMicroseconds())
    owed_ = Entry{0, 0};
  if (owed_.periods < 0 || owed_.length_us <= 0) return;
  const Entry settled = owed_;
  owed_ = Entry{0, 0};
  Push(settled.periods, settled.length_us);
}

LongBaseline::Entry LongBaseline::Count(int64_t stretch_us) const {
  // In nominal periods: the reference's period as seen outside a stretch
  // says nothing of the time inside it (see the header).
  const int64_t periods =
      RoundedDivision(stretch_us, expected_.InMicroseconds());
  if (periods >= -kMaxStretchPeriods && periods <= kMaxStretchPeriods)
    return Entry{periods, stretch_us};
  // Its whole periods beyond kMaxStretchPeriods dropped, as nominal
  // periods; its fraction (a jump) is kept whole, never diluted.
  const int64_t sign = periods < 0 ? -1 : 1;
  const int64_t dropped = periods - sign * kMaxStretchPeriods;
  return Entry{sign * kMaxStretchPeriods,
               stretch_us - dropped * expected_.InMicroseconds()};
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
