// Turns the intervals between reference ticks into measurements of whole
// periods, for the adaptive clock adjuster's filters.
//
// A tick is in place when it lies within a sixteenth of a period (the
// tolerance) of the lattice of periods carried from the last tick in place,
// the anchor; it becomes the next anchor when the tick after it advances
// (a tick stamped late by whole periods and followed by one in the past is
// no anchor). The span between two anchors is measured as its whole
// periods. The lattice moves toward each new anchor by at most E/190 a
// period (E the expected interval): only a drift about the clock's trim
// could follow (5000 ppm) moves it; a tick many periods on is judged less
// the drift the lattice showed over its last 64 periods. Ticks out of
// place never end a span; a displaced tick, a repeat standing for missed
// ticks, a tick late by whole periods or one that goes back falls inside
// the span of the anchors around it, so every bit of time between two
// anchors is measured once, as the right number of periods.
//
// A span from the anchor that is a gap (10 expected intervals or more away
// from one) is never measured. When more than 10 ticks in a row are out of
// place, or a tick out of place lies a gap after the anchor, the phase has
// moved: a new lattice starts at the last tick out of place, R, and must
// hold its next 10 ticks in place without moving. Then they are measured
// from R, and the span from the old anchor to R is dropped whole, lattice
// point to lattice point: the first measured span gives back the old
// anchor's distance from its lattice and takes R's distance from the
// lattice its followers agree on (lattice_fit.h). A new lattice that does
// not hold is dropped with everything since the last anchor.
//
// A batch ends on a tick one period after its anchor by measuring it; any
// other last tick waits for the next batch.

#ifndef DEVICE_CLOCK_SOURCE_TICK_LATTICE_H_
#define DEVICE_CLOCK_SOURCE_TICK_LATTICE_H_

#include <array>
#include <cstdint>
#include <optional>

#include "base/time/time.h"

namespace ondrel {

class TickLattice {
 public:
  // In place within E / kToleranceDivisor of the lattice.
  static constexpr int kToleranceDivisor = 16;
  // The lattice moves by at most E / kSlewDivisor a period (rounded up):
  // a little more than the clock's largest trim, 5000 ppm (a period of
  // E / 0.995).
  static constexpr int kSlewDivisor = 190;
  // An interval this many expected intervals away from one is a gap.
  static constexpr int kGapFactor = 10;
  // Ticks out of place in a row before the phase is taken as moved.
  static constexpr int kLostAfter = 10;
  // Ticks a new lattice must hold before it is measured.
  static constexpr int kProbation = 10;
  // A tick many periods after the anchor is judged less the lattice's
  // drift over them: its moves a period over the last block of this many
  // periods.
  static constexpr int kDriftBlock = 64;

  // |periods| whole periods, |length| long.
  struct Span {
    int periods = 0;
    base::TimeDelta length;
  };

  enum class Event {
    kNone,
    // This tick is the first to lie a gap after the anchor (or, while no
    // lattice holds, a gap after the tick before it); |span| is that time.
    kGap,
    // A new lattice starts at the tick before this one; |span| is the time
    // from the last anchor to it, dropped.
    kNewLattice,
  };

  // What one interval (or the end of a batch) measured and told.
  struct Result {
    std::array<Span, kProbation> spans;
    int span_count = 0;
    Event event = Event::kNone;
    base::TimeDelta span;
    // A new lattice began at the tick before this one (after a phase move,
    // a gap, or a new lattice that did not hold): what was not measured up
    // to that tick never will be.
    bool begun = false;
  };

  explicit TickLattice(base::TimeDelta expected);
  TickLattice(const TickLattice&) = delete;
  TickLattice& operator=(const TickLattice&) = delete;

  // Starts again from a tick taken as in place (the adjuster's made-up
  // predecessor of a first tick).
  void Restart();
  // The interval from the last tick to the next one.
  Result Add(base::TimeDelta interval);
  // The end of a batch.
  Result EndBatch();

  bool IsGap(base::TimeDelta length) const;
  int64_t tolerance_us() const { return tolerance_us_; }
  int64_t slew_us() const { return slew_us_; }

 private:
  enum class State { kAnchored, kProbation, kLost };
  // Where a tick lies on a lattice: whole periods and the distance, in
  // microseconds, from the lattice point.
  struct Place {
    int periods;
    int64_t error;
  };
  struct Candidate {
    base::TimeDelta since;
    Place place;
  };
  struct Held {
    Span span;
    int64_t error;
  };

  // The place of a tick |since| after a tick |offset| off its lattice,
  // when it is in place on that lattice (less the lattice's drift over
  // those periods when |drifting|).
  std::optional<Place> PlaceOf(base::TimeDelta since, int64_t offset,
                               bool drifting) const;
  // The candidate becomes the anchor: measured, or held on probation.
  void Confirm(Result* result);
  // One tick more out of place; a new lattice on probation is lost.
  void Miss();
  // A new lattice at the last tick; this one, |interval| after it, in
  // place on it.
  void Begin(base::TimeDelta interval, Place place, Result* result);
  void FinishProbation(Result* result);
  static void Emit(Result* result, const Span& span);

  const base::TimeDelta expected_;
  const int64_t expected_us_;
  // An expected interval the lattice can move on (kSlewDivisor us, a
  // microsecond a period) and of an hour at most.
  const bool usable_;
  const int64_t tolerance_us_;
  const int64_t slew_us_;

  State state_ = State::kAnchored;
  base::TimeDelta since_;  // From the anchor to the last tick.
  int64_t offset_ = 0;     // The anchor's distance from its lattice point.
  // The last tick, in place, until the next tick shows it advances.
  std::optional<Candidate> candidate_;
  int misses_ = 0;          // Ticks out of place since the last in place.
  bool after_miss_ = false;  // The last tick was out of place.
  // A tick a gap after the anchor was told (every later one is too).
  bool gap_told_ = false;
  std::array<Held, kProbation> held_;
  int held_count_ = 0;
  // The offset of the last anchor before a new lattice: given back when
  // the new lattice is measured.
  int64_t dropped_offset_ = 0;
  // The lattice's drift a period (moved / periods) over the last whole
  // block, and the block under way. Kept across restarts: the same
  // reference.
  int64_t drift_moved_ = 0;
  int64_t drift_periods_ = 1;
  int64_t block_moved_ = 0;
  int64_t block_periods_ = 0;
};

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_TICK_LATTICE_H_
