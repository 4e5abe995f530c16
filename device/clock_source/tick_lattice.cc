#include "device/clock_source/tick_lattice.h"

#include <algorithm>
#include <cstdlib>

#include "base/check.h"
#include "device/clock_source/lattice_fit.h"

namespace ondrel {
namespace {

// Shorter expected intervals would move the lattice by less than a
// microsecond a period, longer ones are no clock ticks (and would bring the
// arithmetic below near overflowing): no lattice.
constexpr base::TimeDelta kMinExpected =
    base::Microseconds(TickLattice::kSlewDivisor);
constexpr base::TimeDelta kMaxExpected = base::TimeDelta::FromHours(1);

}  // namespace

TickLattice::TickLattice(base::TimeDelta expected)
    : expected_(expected),
      expected_us_(expected.InMicroseconds()),
      usable_(expected >= kMinExpected && expected <= kMaxExpected),
      tolerance_us_(usable_ ? expected_us_ / kToleranceDivisor : 0),
      slew_us_(usable_ ? (expected_us_ + kSlewDivisor - 1) / kSlewDivisor
                       : 0) {}

void TickLattice::Restart() {
  state_ = State::kAnchored;
  since_ = base::TimeDelta();
  offset_ = 0;
  candidate_.reset();
  misses_ = 0;
  after_miss_ = false;
  gap_told_ = false;
  held_count_ = 0;
  dropped_offset_ = 0;
}

TickLattice::Result TickLattice::Add(base::TimeDelta interval) {
  Result result;
  if (interval.is_zero()) return result;  // The same tick again.
  if (candidate_) {
    if (interval.is_positive()) {
      Confirm(&result);
    } else {
      candidate_.reset();  // Followed by a tick in the past: no anchor.
      Miss();
    }
  }
  since_ += interval;
  if (state_ != State::kLost) {
    if (const std::optional<Place> place =
            PlaceOf(since_, offset_, state_ == State::kAnchored)) {
      candidate_ = Candidate{since_, *place};
      misses_ = 0;
      after_miss_ = false;
      return result;
    }
  }
  Miss();
  if (after_miss_ && interval.is_positive() && state_ != State::kProbation) {
    // Does a new lattice start at the last tick, out of place too?
    const std::optional<Place> place = PlaceOf(interval, 0, false);
    const base::TimeDelta to_last = since_ - interval;
    if (place && state_ == State::kLost) {
      result.event = Event::kNewLattice;
      result.span = to_last;
      Begin(interval, *place, &result);
      return result;
    }
    if (place && (IsGap(to_last) || misses_ > kLostAfter)) {
      dropped_offset_ = offset_;
      // A gap was told when the last tick came.
      if (!IsGap(to_last)) {
        result.event = Event::kNewLattice;
        result.span = to_last;
      }
      Begin(interval, *place, &result);
      return result;
    }
  }
  after_miss_ = true;
  if (state_ == State::kLost) {
    if (IsGap(interval)) {
      result.event = Event::kGap;
      result.span = interval;
    }
  } else if (!gap_told_ && IsGap(since_)) {
    gap_told_ = true;  // Once per anchor.
    result.event = Event::kGap;
    result.span = since_;
  }
  return result;
}

TickLattice::Result TickLattice::EndBatch() {
  Result result;
  if (candidate_ && candidate_->place.periods == 1) Confirm(&result);
  return result;
}

bool TickLattice::IsGap(base::TimeDelta length) const {
  return (length - expected_).magnitude() >= expected_ * kGapFactor;
}

std::optional<TickLattice::Place> TickLattice::PlaceOf(
    base::TimeDelta since, int64_t offset, bool drifting) const {
  if (!usable_ || IsGap(since)) return std::nullopt;
  // Short of a gap, |position| is within 11 expected intervals.
  const int64_t position = since.InMicroseconds() + offset;
  const int64_t periods = RoundedDivision(position, expected_us_);
  const int64_t error = position - periods * expected_us_;
  const int64_t drift =
      drifting ? RoundedDivision(periods * drift_moved_, drift_periods_) : 0;
  if (periods < 1 || std::llabs(error - drift) > tolerance_us_)
    return std::nullopt;
  return Place{static_cast<int>(periods), error};
}

void TickLattice::Confirm(Result* result) {
  const Candidate anchor = *candidate_;
  candidate_.reset();
  since_ -= anchor.since;
  gap_told_ = false;
  const Span span{anchor.place.periods, anchor.since};
  if (state_ == State::kProbation) {
    held_[held_count_++] = Held{span, anchor.place.error};
    offset_ = anchor.place.error;  // The new lattice stays where R put it.
    if (held_count_ == kProbation) FinishProbation(result);
    return;
  }
  Emit(result, span);
  const int64_t limit = anchor.place.periods * slew_us_;
  const int64_t moved = std::clamp(anchor.place.error, -limit, limit);
  offset_ = anchor.place.error - moved;
  block_moved_ += moved;
  block_periods_ += anchor.place.periods;
  if (block_periods_ >= kDriftBlock) {
    drift_moved_ = block_moved_;
    drift_periods_ = block_periods_;
    block_moved_ = 0;
    block_periods_ = 0;
  }
}

void TickLattice::Miss() {
  misses_ = std::min(misses_ + 1, kLostAfter + 1);
  if (state_ == State::kProbation) {
    state_ = State::kLost;
    held_count_ = 0;
    candidate_.reset();
  }
}

void TickLattice::Begin(base::TimeDelta interval, Place place,
                        Result* result) {
  result->begun = true;
  state_ = State::kProbation;
  held_count_ = 0;
  since_ = interval;
  offset_ = 0;
  candidate_ = Candidate{interval, place};
  misses_ = 0;
  after_miss_ = false;
  gap_told_ = false;
}

void TickLattice::FinishProbation(Result* result) {
  std::array<LatticePoint, kProbation> points;
  int64_t periods = 0;
  for (int i = 0; i < held_count_; ++i) {
    periods += held_[i].span.periods;
    points[i] = LatticePoint{periods, held_[i].error};
  }
  const LatticeFit fit =
      FitLattice(points.data(), held_count_, tolerance_us_, slew_us_);
  // Lattice point to lattice point: the old anchor's distance from its
  // lattice given back, R's distance from the new one (-at_start) taken.
  const base::TimeDelta correction =
      base::Microseconds(-fit.at_start - dropped_offset_);
  for (int i = 0; i < held_count_; ++i) {
    Span span = held_[i].span;
    if (i == 0) span.length += correction;
    Emit(result, span);
  }
  offset_ = held_[held_count_ - 1].error - fit.at_end;
  held_count_ = 0;
  state_ = State::kAnchored;
}

// static
void TickLattice::Emit(Result* result, const Span& span) {
  DCHECK_LT(result->span_count, static_cast<int>(result->spans.size()));
  result->spans[result->span_count++] = span;
}

}  // namespace ondrel
