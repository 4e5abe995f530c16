#include "device/clock_source/tick_spans.h"

#include <cmath>

#include "base/logging.h"

namespace ondrel {
namespace {

// A span is whole within this fraction of a period of whole periods.
constexpr int kWholeFraction = 4;

}  // namespace

TickSpans::TickSpans(base::TimeDelta expected) : expected_(expected) {}

void TickSpans::Restart() {
  span_ = base::TimeDelta();
  best_ = base::TimeDelta();
  end_periods_ = 1;
  anchored_ = true;
}

TickSpans::Result TickSpans::Add(base::TimeDelta interval) {
  Result result;
  if (IsGap(interval)) {
    Drop(&result);
    result.gap = interval;
    return result;
  }
  if (interval.is_zero()) return result;  // The same tick again.
  const int periods = WholePeriods(interval);
  if (!anchored_) {
    // After a gap: the first tick whose intervals on both sides are whole
    // anchors the next span.
    if (periods > 0 && end_periods_ > 0) {
      anchored_ = true;
      span_ = base::TimeDelta();
      best_ = base::TimeDelta();
      Extend(interval, periods);
    } else {
      end_periods_ = periods;
    }
    return result;
  }
  if (periods > 0 && Close(&result)) {
    Extend(interval, periods);
    return result;
  }
  if (IsGap(span_ + interval)) {
    if (Close(&result)) {
      Extend(interval, periods);
      return result;
    }
    if (best_.is_positive()) {
      // No tick of the open span was in place within the gap limit: the
      // one nearest whole periods ends it.
      Emit(&result, best_);
      span_ -= best_;
      best_ = base::TimeDelta();
      if (!IsGap(span_ + interval)) {
        Extend(interval, periods);
        return result;
      }
    }
    const base::TimeDelta gap = span_ + interval;
    Drop(&result);
    result.gap = gap;
    return result;
  }
  Extend(interval, periods);
  return result;
}

std::optional<TickSpans::Span> TickSpans::EndBatch() {
  if (end_periods_ != 1) return std::nullopt;
  Result result;
  if (!Close(&result)) return std::nullopt;
  return result.spans[0];
}

int TickSpans::WholePeriods(base::TimeDelta length) const {
  const auto nearest = Nearest(length);
  return nearest && IsWhole(nearest->second) ? nearest->first : 0;
}

bool TickSpans::IsGap(base::TimeDelta length) const {
  return (length - expected_).magnitude() >= expected_ * kGapFactor;
}

std::optional<std::pair<int, base::TimeDelta>> TickSpans::Nearest(
    base::TimeDelta length) const {
  if (!expected_.is_positive()) return std::nullopt;  // Every length a gap.
  const base::TimeDelta from_one = (length - expected_).magnitude();
  // The usual case, one period, without a division.
  if (from_one * 2 < expected_) return std::make_pair(1, from_one);
  if (from_one >= expected_ * kGapFactor) return std::nullopt;
  // Short of a gap, a length is less than 11 periods: the division and the
  // product below stay small.
  const long long periods =
      std::llround(length.InMicrosecondsF() / expected_.InMicrosecondsF());
  if (periods < 1) return std::nullopt;
  const int k = static_cast<int>(periods);
  return std::make_pair(k, (length - expected_ * k).magnitude());
}

bool TickSpans::IsWhole(base::TimeDelta residual) const {
  return residual * kWholeFraction <= expected_;
}

bool TickSpans::Close(Result* result) {
  if (end_periods_ == 0 || WholePeriods(span_) == 0) return false;
  Emit(result, span_);
  span_ = base::TimeDelta();
  best_ = base::TimeDelta();
  return true;
}

void TickSpans::Drop(Result* result) {
  Close(result);
  span_ = base::TimeDelta();
  best_ = base::TimeDelta();
  end_periods_ = 0;
  anchored_ = false;
}

void TickSpans::Extend(base::TimeDelta interval, int periods) {
  span_ += interval;
  end_periods_ = periods;
  const auto nearest = Nearest(span_);
  if (nearest && IsWhole(nearest->second) &&
      (!best_.is_positive() || nearest->second < best_residual_)) {
    best_ = span_;
    best_residual_ = nearest->second;
  }
}

void TickSpans::Emit(Result* result, base::TimeDelta length) const {
  DCHECK_LT(result->span_count, static_cast<int>(result->spans.size()));
  result->spans[result->span_count++] = Span{WholePeriods(length), length};
}

}  // namespace ondrel
