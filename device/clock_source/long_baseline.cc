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
  if (owed_.periods == 0 && owed_.length_us == 0) {
    Push(periods, length.InMicroseconds());
    return;
  }
  // While a step back is owed, measured spans pay it too: had only the
  // stretches paid, the window would take the spans alone meanwhile (a
  // sawtooth's short ticks without its jumps back).
  owed_.periods += periods;
  owed_.length_us += length.InMicroseconds();
  Settle();
}

void LongBaseline::NewLattice(base::TimeDelta at) {
  const base::TimeDelta stretch = at - counted_to_;
  counted_to_ = at;
  // An expected interval whose window span would not fit is not counted.
  const int64_t expected_us = expected_.InMicroseconds();
  if (stretch.is_inf() || expected_us <= 0 || expected_us > kMaxExpectedUs)
    return;
  const int64_t stretch_us = stretch.InMicroseconds();
  if (stretch_us == 0) return;
  // Every stretch, a step back too, is rounded on its own: the fraction
  // of one jump never meets another's. A step back is owed (as its whole
  // periods and its time) and settled against the spans and stretches
  // after it.
  const Entry counted = Count(stretch_us);
  owed_.periods += counted.periods;
  owed_.length_us += counted.length_us;
  // What is owed is capped like a stretch: the whole periods beyond
  // kMaxStretchPeriods are forgotten as nominal periods, the fractions
  // kept. A debt deeper than any stretch can pay would let every stretch
  // after it (the jumps of a sawtooth too) only pay.
  if (owed_.periods < -kMaxStretchPeriods) {
    owed_.length_us += (-kMaxStretchPeriods - owed_.periods) * expected_us;
    owed_.periods = -kMaxStretchPeriods;
  }
  Settle();
}

void LongBaseline::Settle() {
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
