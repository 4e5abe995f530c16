#include "device/clock_source/lattice_fit.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "gtest/gtest.h"

namespace ondrel {
namespace {

TEST(LatticeFitTest, RoundedDivision) {
  const struct {
    int64_t n, d, q;
  } cases[] = {
      {0, 7, 0},   {5, 2, 3},   {-5, 2, -3}, {4, 2, 2},  {1, 3, 0},
      {2, 3, 1},   {-2, 3, -1}, {-1, 3, 0},  {7, 1, 7},  {-7, 1, -7},
      {std::numeric_limits<int64_t>::max(), 2, int64_t{1} << 62},
      {std::numeric_limits<int64_t>::min(), 2, -(int64_t{1} << 62)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundedDivision(c.n, c.d), c.q) << c.n << " / " << c.d;
  }
  // Past 64 bits.
  const __int128 big = static_cast<__int128>(1) << 100;
  EXPECT_TRUE(RoundedDivision(3 * big, __int128{2} * big) == 2);
  EXPECT_TRUE(RoundedDivision(-3 * big + 1, __int128{2} * big) == -1);
  EXPECT_TRUE(RoundedDivision(big * 7 + 3, __int128{7}) == big);
}

// Ten ticks after R at |periods| (1 to 10 unless given), |error| us from
// R's lattice; a tolerance of 625 us and a slew of 50 us a period (a 10 ms
// reference).
TEST(LatticeFitTest, PlaceOfTheNewLattice) {
  const auto ticks = [](auto error, std::vector<int64_t> periods = {}) {
    if (periods.empty()) periods = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::vector<LatticePoint> points;
    for (int64_t k : periods) points.push_back(LatticePoint{k, error(k)});
    return points;
  };
  const auto drifting = [](int64_t at_r, int64_t per_period) {
    return [=](int64_t k) { return at_r + per_period * k; };
  };
  struct Case {
    const char* name;
    std::vector<LatticePoint> points;
    int64_t at_start, at_end;
  };
  std::vector<Case> cases = {
      {"R and its ticks on one lattice", ticks(drifting(0, 0)), 0, 0},
      {"R early by 600 us", ticks(drifting(600, 0)), 600, 600},
      {"R late by 300 us", ticks(drifting(-300, 0)), -300, -300},
      {"a drift of 50 us a period (5000 ppm)", ticks(drifting(0, 50)), 0,
       500},
      {"a drift of -7 us a period", ticks(drifting(0, -7)), 0, -70},
      {"R early by 300 us on a drift", ticks(drifting(300, 30)), 300, 600},
      {"ticks missed after R", ticks(drifting(300, 20), {1, 2, 4, 5, 6, 9,
                                                         10, 11, 12, 14}),
       300, 580},
      // Beyond a rate the clock follows, and beyond the tolerance: kept at
      // the limits.
      {"a drift of 100 us a period", ticks(drifting(0, 100)), 275, 625},
      {"R early by 700 us", ticks(drifting(700, 0)), 625, 625},
      // Medians: ticks out of line move neither the slope nor the place.
      {"jitter of +-1 us", ticks([](int64_t k) { return k % 2 ? 601 : 599; }),
       600, 600},
  };
  for (int out_of_line = 1; out_of_line <= 2; ++out_of_line) {
    Case c{out_of_line == 1 ? "one tick out of line" : "two ticks out of line",
           ticks(drifting(300, 30)), 300, 600};
    c.points[3].error = -25;
    if (out_of_line == 2) c.points[8].error = -600;
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    const LatticeFit fit =
        FitLattice(c.points.data(), static_cast<int>(c.points.size()), 625, 50);
    EXPECT_EQ(fit.at_start, c.at_start) << c.name;
    EXPECT_EQ(fit.at_end, c.at_end) << c.name;
  }
}

TEST(LatticeFitTest, EvenCountsTakeTheMeanOfTheMiddleTwo) {
  // Six slopes 0, 1/2, 1, 1, 1, 2: median 1. The errors less it 9, 9, 8,
  // 9: median 9 at R, 13 at the last point.
  const LatticePoint points[] = {{1, 10}, {2, 11}, {3, 11}, {4, 13}};
  const LatticeFit fit = FitLattice(points, 4, 100, 100);
  EXPECT_EQ(fit.at_start, 9);
  EXPECT_EQ(fit.at_end, 13);
}

}  // namespace
}  // namespace ondrel
