// The reference's rate over its last 10,000 periods, measured across
// lattices: what the adaptive clock adjuster's filters may not stray far
// from.
//
// The filters see only spans between ticks in place on a lattice
// (tick_lattice.h); the time a phase move, a gap or a lattice that did not
// hold drops never reaches them. A reference whose ticks come short by a
// little (a rate the lattice follows) and whose phase then jumps forward
// back to where it was, again and again, keeps an exact mean rate, yet the
// filters see only the short spans and trim toward them. The window counts
// that dropped time too: every measured span goes in as its periods, and
// the stretch from the last measured tick to the tick where a new lattice
// begins goes in as its nearest whole periods. A jump of less than half a
// period adds time and no period, so the window's rate (E * periods /
// time) is the mean rate over all the reference's time.
//
// Restrain() keeps the filters' ratio within kRestraint of the window's
// rate on the side away from 1: [min(1, rate - b), max(1, rate + b)]. It
// never pushes a ratio: a trim the window agrees with (a true offset), a
// trim toward zero and everything after the filters (buffer recovery) are
// left alone, and a window biased by a step of the phase only lets the
// filters go further, never drives them.
//
// Nothing ever clears the window (a reference cannot reset it at will): a
// new lattice, a gap or a restart after ticks of 0 only end a stretch; the
// time across ticks of 0 is a stretch like any other, or a jump back to
// the lattice behind a tick of 0 would be free.
//
// A stretch is rounded in nominal periods, and one of more than
// kMaxStretchPeriods counts as that many: over more than 100 periods a
// rate the clock can follow (5000 ppm) shifts the count by half a period
// or more, so its whole periods say little about the rate. The whole
// periods beyond are dropped as nominal periods; its fraction (a jump) is
// kept whole, as in any stretch (prorated, a jump inside a long pause
// shrank and hid). They are not counted in the period the reference shows
// outside the stretch (the window's or the lattice's): that credits the
// rate seen to the time not seen, and a reference drifting while seen and
// jumping back while not (ticks missing) would pin the trim. The cost: a
// true offset near 5000 ppm missing 100 ticks or more in a row reads
// nearer 0 ppm, which only holds a trim back (buffer recovery still acts).
//
// A stretch that goes back (a step back of the reference) is rounded the
// same way on its own and owed: its whole periods and time are settled
// against the measured spans and stretches after it (had only the
// stretches paid, the window would take the spans alone meanwhile), each
// stretch rounded on its own too, so the
// fractions of separate jumps never add up to a period; a step back and
// forward again cancel. However far it goes, a step back owes at most
// kMaxStretchPeriods and its fraction, as a step forward counts: back and
// forward stay symmetric, so nothing is forgotten (a step back forgotten
// while its step forward counted once hid the jump it carried). What is
// owed is capped the same way: the whole periods beyond are forgotten as
// nominal periods, its fractions kept (steps back stacked up, or owed
// whole while the step forward was capped, left a debt that swallowed
// every stretch after it, a sawtooth's jumps too). A stretch that
// saturates is forgotten, and so is every stretch of an expected interval
// over kMaxExpectedUs. Memory is bounded: every entry but the newest
// holds kBlockPeriods periods or more.

#ifndef DEVICE_CLOCK_SOURCE_LONG_BASELINE_H_
#define DEVICE_CLOCK_SOURCE_LONG_BASELINE_H_

#include <cstdint>
#include <vector>

#include "base/time/time.h"

namespace ondrel {

class LongBaseline {
 public:
  // The periods the window spans.
  static constexpr int64_t kWindowPeriods = 10000;
  // Periods the window must hold before it restrains anything.
  static constexpr int64_t kMinPeriods = 64;
  // How far (as a ratio) the filters may go beyond the window's rate.
  static constexpr double kRestraint = 250e-6;
  // The most periods one unmeasured stretch counts as.
  static constexpr int64_t kMaxStretchPeriods = 100;
  // Spans and stretches merge into entries of at least this many periods.
  static constexpr int64_t kBlockPeriods = 16;
  // The longest expected interval whose stretches are counted: the
  // window's span, and what is owed, stay far inside int64 microseconds.
  static constexpr int64_t kMaxExpectedUs =
      INT64_MAX / (16 * kWindowPeriods);

  explicit LongBaseline(base::TimeDelta expected);
  LongBaseline(const LongBaseline&) = delete;
  LongBaseline& operator=(const LongBaseline&) = delete;

  // Ticks start from the tick at |at|: the first time, the window starts
  // counting there; after ticks of 0, the time since the last measured
  // tick goes in as a stretch (as for NewLattice).
  void Restart(base::TimeDelta at);
  // A span the lattice measured, |periods| whole periods |length| long,
  // from the last measured tick on.
  void AddMeasured(int periods, base::TimeDelta length);
  // A new lattice begins at the tick at |at|: the stretch from the last
  // measured tick to it goes in as its nearest whole periods.
  void NewLattice(base::TimeDelta at);
  // |ratio| (nominal / measured interval) kept within kRestraint of the
  // window's rate on the side away from 1, once the window holds
  // kMinPeriods.
  double Restrain(double ratio) const;

  int64_t periods() const { return periods_; }
  base::TimeDelta length() const { return base::Microseconds(length_us_); }
  size_t entries() const { return count_; }

 private:
  struct Entry {
    int64_t periods;
    int64_t length_us;
  };

  // A stretch of |stretch_us| (negative: a step back) as whole periods
  // and time.
  Entry Count(int64_t stretch_us) const;
  // What is owed into the window, once nothing is: periods not below 0
  // and time above 0.
  void Settle();
  void Push(int64_t periods, int64_t length_us);
  Entry& At(size_t i) { return ring_[(first_ + i) % ring_.size()]; }

  const base::TimeDelta expected_;
  // Where the next stretch starts: the last measured tick (or the tick a
  // lattice began at).
  base::TimeDelta counted_to_;
  // Step backs (and the stretches after them) not yet made good: periods
  // below 0 or time not above 0.
  Entry owed_{0, 0};
  bool started_ = false;
  std::vector<Entry> ring_;
  size_t first_ = 0;
  size_t count_ = 0;
  int64_t periods_ = 0;
  int64_t length_us_ = 0;
};

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_LONG_BASELINE_H_
