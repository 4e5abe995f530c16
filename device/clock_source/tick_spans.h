// Turns the intervals between reference ticks into measurements of one
// period each, for the adaptive clock adjuster's filters.
//
// Intervals are summed from the last tick taken as in place (the anchor)
// into an open span. A span within a quarter period of k whole periods
// (k >= 1, short of a gap) counts as k periods of its mean. The open span
// is closed at a tick only when the interval before that tick and the one
// after it are whole as well: the span ending at a tick is held until the
// next interval shows the tick in place. So a tick out of place (stamped
// late or early, a repeat standing for a missed tick, a tick that goes
// back) never ends a span; it is merged with the intervals around it into
// one that spans their periods. A repeated timestamp says nothing and is
// passed over.
//
// Gaps (10 expected intervals or more away from the expected one) are
// dropped. After a gap the next span starts at the first tick whose
// intervals on both sides are whole. An open span that no tick in place
// closes before it would become a gap is closed at its tick nearest whole
// periods (within a quarter period), or dropped like a gap when it has
// none.
//
// A batch that ends on a tick one whole period after the one before it is
// measured up to that tick; any other last tick waits for the next batch.

#ifndef DEVICE_CLOCK_SOURCE_TICK_SPANS_H_
#define DEVICE_CLOCK_SOURCE_TICK_SPANS_H_

#include <array>
#include <optional>

#include "base/time/time.h"

namespace ondrel {

class TickSpans {
 public:
  // |periods| whole periods, |length| long.
  struct Span {
    int periods = 0;
    base::TimeDelta length;
  };

  // What one interval closed or dropped.
  struct Result {
    std::array<Span, 2> spans;
    int span_count = 0;
    // The interval, or the open span that it would have made, dropped as a
    // gap.
    std::optional<base::TimeDelta> gap;
  };

  // An interval this many expected intervals away from the expected one is
  // a gap.
  static constexpr int kGapFactor = 10;

  explicit TickSpans(base::TimeDelta expected);

  // Starts again from a tick taken as in place (the adjuster's made-up
  // predecessor of a first tick).
  void Restart();
  // The interval from the last tick to the next one.
  Result Add(base::TimeDelta interval);
  // The span closed at the end of a batch, if any.
  std::optional<Span> EndBatch();

  // Whole periods in |length|: the nearest k >= 1 when |length| is within a
  // quarter period of k periods and not a gap, else 0.
  int WholePeriods(base::TimeDelta length) const;

 private:
  bool IsGap(base::TimeDelta length) const;
  // The nearest k >= 1 periods and the distance to them; nullopt for a gap
  // or a length nearer 0 periods.
  std::optional<std::pair<int, base::TimeDelta>> Nearest(
      base::TimeDelta length) const;
  bool IsWhole(base::TimeDelta residual) const;
  // Closes the open span at the last tick when the span and the last
  // tick's own interval are whole.
  bool Close(Result* result);
  // Drops the open span, after closing it when it may be.
  void Drop(Result* result);
  void Extend(base::TimeDelta interval, int periods);
  void Emit(Result* result, base::TimeDelta length) const;

  const base::TimeDelta expected_;
  base::TimeDelta span_;  // From the anchor to the last tick.
  // The span up to the open span's tick nearest whole periods, and its
  // distance from them; zero when there is none.
  base::TimeDelta best_;
  base::TimeDelta best_residual_;
  int end_periods_ = 1;   // Whole periods of the last tick's own interval.
  bool anchored_ = true;  // False from a gap to the next tick in place.
};

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_TICK_SPANS_H_
