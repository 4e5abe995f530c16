/*
 * Checks that out-of-range conversions, sums and differences stop at the limits of the result
 * type. The cases sit on or just past each limit, where a wrong comparison or a rounded bound
 * would show, with a few ordinary values to prove that in-range input passes through. The tests
 * share only the constants below.
 */
#include <cstdint>
#include <cmath>
#include <limits>

#include "base/numerics/clamped_math.h"
#include "base/numerics/safe_conversions.h"
#include "gtest/gtest.h"

namespace base {
namespace {

constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();

// 2147483648.0 is 2^31, one above the int maximum, and a double holds both exactly. NaN needs its
// own test in the cast because it compares false with both limits and would otherwise reach the
// plain conversion.
TEST(SaturatedCastTest, FloatingPointToInt) {
  struct Case {
    double value;
    int expected;
  } cases[] = {
      {0.0, 0},           {1.9, 1},        {-1.9, -1},  // Truncates.
      {2147483647.0, kIntMax},  {2147483648.0, kIntMax},
      {-2147483648.0, kIntMin}, {-2147483649.0, kIntMin},
      {1e300, kIntMax},   {-1e300, kIntMin},
      {kInf, kIntMax},    {-kInf, kIntMin},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saturated_cast<int>(c.value), c.expected) << c.value;
  }
}

TEST(SaturatedCastTest, FloatingPointToInt64) {
  // 2^63 is the first double above the int64 range.
  EXPECT_EQ(saturated_cast<int64_t>(9223372036854775808.0), kInt64Max);
  EXPECT_EQ(saturated_cast<int64_t>(-9223372036854775808.0), kInt64Min);
  EXPECT_EQ(saturated_cast<int64_t>(9007199254740992.0), 9007199254740992);
  // Exact as a float and above the int range, so it shows that the limits used are those of the
  // 64-bit destination.
  EXPECT_EQ(saturated_cast<int64_t>(3.0e9f), 3000000000);
  EXPECT_EQ(saturated_cast<int64_t>(std::numeric_limits<float>::infinity()),
            kInt64Max);
}

TEST(SaturatedCastTest, DoubleToFloat) {
  constexpr float kFloatMax = std::numeric_limits<float>::max();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  // The largest float is about 3.4e38, so 1e39 is finite but out of range and clamps; the infinity
  // below is not finite and skips the clamp.
  EXPECT_EQ(saturated_cast<float>(1e39), kFloatMax);
  EXPECT_EQ(saturated_cast<float>(-1e39), -kFloatMax);
  EXPECT_EQ(saturated_cast<float>(std::numeric_limits<double>::max()),
            kFloatMax);
  EXPECT_EQ(saturated_cast<float>(double{kFloatMax}), kFloatMax);
  EXPECT_EQ(saturated_cast<float>(-21.5), -21.5f);
  // Only large magnitudes clamp; a value too small for a float rounds to zero.
  EXPECT_EQ(saturated_cast<float>(1e-50), 0.0f);
  EXPECT_EQ(saturated_cast<float>(std::numeric_limits<double>::infinity()),
            kInfinity);
  EXPECT_TRUE(std::isnan(
      saturated_cast<float>(std::numeric_limits<double>::quiet_NaN())));
}

TEST(SaturatedCastTest, IntegerToNarrowerOrUnsigned) {
  EXPECT_EQ(saturated_cast<int>(kInt64Max), kIntMax);
  EXPECT_EQ(saturated_cast<int>(kInt64Min), kIntMin);
  EXPECT_EQ(saturated_cast<int>(int64_t{-5}), -5);
  // Needs a sign-aware comparison: a plain < would turn -1 into the largest unsigned value and
  // miss that it lies below 0.
  EXPECT_EQ(saturated_cast<unsigned>(-1), 0u);
  EXPECT_EQ(saturated_cast<int>(std::numeric_limits<uint64_t>::max()),
            kIntMax);
}

TEST(ClampedMathTest, AddAndSubtractClampAtTheEnds) {
  EXPECT_EQ(ClampAdd<int64_t>(1, 2), 3);
  EXPECT_EQ(ClampAdd<int64_t>(kInt64Max, 1), kInt64Max);
  EXPECT_EQ(ClampAdd<int64_t>(kInt64Min, -1), kInt64Min);
  EXPECT_EQ(ClampSub<int64_t>(5, 7), -2);
  EXPECT_EQ(ClampSub<int64_t>(kInt64Max, -1), kInt64Max);
  EXPECT_EQ(ClampSub<int64_t>(kInt64Min, 1), kInt64Min);
  // The true result is 2^63, one above the maximum. On overflow the sign of the second operand
  // picks the end: subtracting a negative can only overflow upwards.
  EXPECT_EQ(ClampSub<int64_t>(0, kInt64Min), kInt64Max);
  EXPECT_EQ(ClampSub<int>(kIntMin, kIntMax), kIntMin);
}

}  // namespace
}  // namespace base
