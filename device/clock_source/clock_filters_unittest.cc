#include "device/clock_source/clock_filters.h"

#include <cmath>
#include <numbers>

#include "gtest/gtest.h"

namespace ondrel {
namespace {

TEST(SecondOrderLowPassFilterTest, CoefficientsForTheAdjustersCorner) {
  SecondOrderLowPassFilter filter(0.001f, 0);
  EXPECT_NEAR(filter.a1(), 1.98743379, 1e-8);
  EXPECT_NEAR(filter.a2(), 0.98751226, 1e-8);
  EXPECT_NEAR(filter.gain(), 7.846e-05, 1e-8);
}

// With poles r e^(+-j theta), r = exp(-2 pi f), theta = 2 pi f, the
// response to a unit impulse from rest is
//   h[n] = gain r^n sin((n + 1) theta) / sin(theta).
TEST(SecondOrderLowPassFilterTest, ImpulseResponseMatchesTheClosedForm) {
  for (float f : {0.001f, 0.01f, 0.1f}) {
    SCOPED_TRACE(f);
    SecondOrderLowPassFilter filter(f, 0);
    const double theta = 2 * std::numbers::pi * static_cast<double>(f);
    const double r = std::exp(-theta);
    double peak = 0;
    for (int n = 0; n < 20000; ++n) {
      const double y = filter.Update(n == 0 ? 1.0 : 0.0);
      const double h =
          filter.gain() * std::pow(r, n) * std::sin((n + 1) * theta) /
          std::sin(theta);
      peak = std::max(peak, std::fabs(h));
      ASSERT_NEAR(y, h, 1e-9 * peak) << "n=" << n;
    }
  }
}

// Unity gain at zero frequency: a constant input is a fixed point, and a
// step settles on the new value.
TEST(SecondOrderLowPassFilterTest, ConstantInputIsAFixedPoint) {
  SecondOrderLowPassFilter filter(0.001f, 1000);
  for (int n = 0; n < 1000; ++n) ASSERT_NEAR(filter.Update(1000), 1000, 1e-9);
  double y = 0;
  for (int n = 0; n < 20000; ++n) y = filter.Update(999);
  EXPECT_NEAR(y, 999, 1e-6);
}

TEST(AdaptiveLoopFilterTest, TracksAStepAndStaysAtRest) {
  AdaptiveLoopFilter loop(1.0f / 30000, 0.1f, 1000);
  for (int n = 0; n < 1000; ++n) ASSERT_EQ(loop.Update(1000), 1000);

  // A small step is followed at the lower bandwidth: after one time
  // constant (1 / (2 pi f_lo) ticks) it is far from done...
  AdaptiveLoopFilter slow(1.0f / 30000, 0.1f, 1000);
  double y = 0;
  for (int n = 0; n < 4775; ++n) y = slow.Update(999.999);
  EXPECT_GT(y, 999.999 + 0.0005);
  // ...while a large step widens the bandwidth and is followed in far
  // fewer ticks.
  AdaptiveLoopFilter fast(1.0f / 30000, 0.1f, 1000);
  for (int n = 0; n < 4775; ++n) y = fast.Update(900);
  EXPECT_NEAR(y, 900, 0.5);
  for (int n = 0; n < 100000; ++n) y = fast.Update(900);
  EXPECT_NEAR(y, 900, 1e-6);
}

}  // namespace
}  // namespace ondrel
