// Where a new lattice of reference ticks lies, from its first ticks.
//
// When the reference's phase has moved, a new lattice starts at one tick R
// and the ticks after it must stay in place on R's lattice for a while.
// R itself may sit off the lattice its followers agree on, and the
// reference may drift; both have to be known to drop the span before R
// lattice point to lattice point. The fit takes the ticks' errors from R's
// lattice and returns the lattice's place at R and at the last tick: the
// slope is the median of the slopes between every two ticks (Theil-Sen),
// the place at R the median of the errors less that slope, so that a tick
// or two out of line move neither. Exact in integers: the model of the
// adjuster computes the same values.

#ifndef DEVICE_CLOCK_SOURCE_LATTICE_FIT_H_
#define DEVICE_CLOCK_SOURCE_LATTICE_FIT_H_

#include <cstdint>

namespace ondrel {

// n / d for d > 0, rounded to the nearest integer, halves away from zero.
int64_t RoundedDivision(int64_t n, int64_t d);
// The same in 128 bits, for products of 64-bit times.
__int128 RoundedDivision(__int128 n, __int128 d);

struct LatticePoint {
  int64_t periods;  // Whole periods after R, increasing from one point on.
  int64_t error;    // Microseconds from R + |periods| expected intervals.
};

struct LatticeFit {
  int64_t at_start = 0;  // The lattice's distance from R, at R.
  int64_t at_end = 0;    // The same at the last point.
};

// |count| points, 2 to 64. The slope is kept within +-|slew| a period (a
// rate the clock can follow), both places within +-|tolerance| (every
// point lay within it of R's lattice).
LatticeFit FitLattice(const LatticePoint* points, int count,
                      int64_t tolerance, int64_t slew);

}  // namespace ondrel

#endif  // DEVICE_CLOCK_SOURCE_LATTICE_FIT_H_
