/*
 * Fits a line through tick errors with medians, in integer fractions that are rounded only at the
 * end. FitLattice limits the median slope of the point pairs, takes that slope out of the errors
 * and limits the median of the rests; the end is then worked out from these two limited values.
 */
#include "device/clock_source/lattice_fit.h"

#include <algorithm>
#include <array>

#include "base/check.h"

namespace ondrel {
namespace {

constexpr int kMaxPoints = 64;

// num / den with den > 0.
struct Ratio {
  int64_t num;
  int64_t den;
};

// Cross-multiplying keeps the order only because both denominators are positive; 128 bits hold the
// product of two 64-bit values.
bool Less(const Ratio& a, const Ratio& b) {
  return static_cast<__int128>(a.num) * b.den <
         static_cast<__int128>(b.num) * a.den;
}

// The median of |ratios| (the mean of the two middle ones for an even
// count), over a common denominator.
Ratio Median(Ratio* ratios, int count) {
  std::sort(ratios, ratios + count, Less);
  const Ratio& high = ratios[count / 2];
  if (count % 2 == 1) return high;
  const Ratio& low = ratios[count / 2 - 1];
  // This is (low + high) / 2 in one fraction: 1/2 and 1/1 give (1 * 1 + 1 * 2) / (2 * 2 * 1) =
  // 3/4.
  return Ratio{low.num * high.den + high.num * low.den,
               2 * low.den * high.den};
}

Ratio Clamp(const Ratio& r, int64_t limit) {
  if (Less(r, Ratio{-limit, 1})) return Ratio{-limit, 1};
  if (Less(Ratio{limit, 1}, r)) return Ratio{limit, 1};
  return r;
}

}  // namespace

int64_t RoundedDivision(int64_t n, int64_t d) {
  return static_cast<int64_t>(
      RoundedDivision(static_cast<__int128>(n), static_cast<__int128>(d)));
}

__int128 RoundedDivision(__int128 n, __int128 d) {
  // Adds half a divisor to the magnitude, then truncates: 5 / 2 is (10 + 2) / 4 = 3. The sign
  // comes back last, so -5 / 2 gives -3.
  const __int128 q = (2 * (n < 0 ? -n : n) + d) / (2 * d);
  return n >= 0 ? q : -q;
}

LatticeFit FitLattice(const LatticePoint* points, int count,
                      int64_t tolerance, int64_t slew) {
  // Two points give at least one slope; more than 64 would overrun the arrays below.
  CHECK(count >= 2 && count <= kMaxPoints);
  std::array<Ratio, kMaxPoints*(kMaxPoints - 1) / 2> slopes;
  int pairs = 0;
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count; ++j) {
      // Positive as long as the points' periods increase, which the comparison in the sort relies
      // on.
      slopes[pairs++] = Ratio{points[j].error - points[i].error,
                              points[j].periods - points[i].periods};
    }
  }
  // With errors of 100 * k for k = 1 to 10, a slew of 50 and a tolerance of 625, the slope is held
  // at 50, the rests are 50 * k with median 275, and the end of 275 + 50 * 10 = 775 is held at
  // 625.
  const Ratio slope = Clamp(Median(slopes.data(), pairs), slew);
  // Each error less the slope's share, over the slope's denominator.
  std::array<Ratio, kMaxPoints> rests;
  for (int i = 0; i < count; ++i) {
    rests[i] = Ratio{points[i].error * slope.den - slope.num * points[i].periods,
                     slope.den};
  }
  const Ratio start = Clamp(Median(rests.data(), count), tolerance);
  const int64_t last = points[count - 1].periods;
  // start + slope * last, over a common denominator.
  const Ratio end = Clamp(Ratio{start.num * slope.den +
                                    slope.num * last * start.den,
                                start.den * slope.den},
                          tolerance);
  LatticeFit fit;
  fit.at_start = RoundedDivision(start.num, start.den);
  fit.at_end = RoundedDivision(end.num, end.den);
  return fit;
}

}  // namespace ondrel
