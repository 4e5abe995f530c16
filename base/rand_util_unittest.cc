/*
 * Checks ranges and fill by drawing repeatedly, with limits loose enough that chance practically
 * never fails them.
 */
#include "base/rand_util.h"

#include <climits>
#include <cstdint>
#include <set>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(RandUtilTest, RandIntStaysInRange) {
  // INT_MIN to INT_MAX spans 2^32 values, more than an int can count; the pairs of equal ends
  // leave one possible result.
  const struct {
    int min;
    int max;
  } cases[] = {{0, 0}, {5, 5}, {-3, 3}, {0, 1}, {INT_MIN, INT_MAX},
               {INT_MIN, INT_MIN}, {INT_MAX - 1, INT_MAX}};
  for (const auto& c : cases) {
    for (int i = 0; i < 200; ++i) {
      int value = RandInt(c.min, c.max);
      EXPECT_GE(value, c.min);
      EXPECT_LE(value, c.max);
    }
  }
  // Both ends of a small range do come up.
  std::set<int> seen;
  for (int i = 0; i < 1000 && seen.size() < 3; ++i) seen.insert(RandInt(1, 3));
  EXPECT_EQ(seen, (std::set<int>{1, 2, 3}));
}

TEST(RandUtilTest, BytesAreFilled) {
  // Large requests are filled completely (getrandom may return short).
  std::vector<uint8_t> bytes = RandBytesAsVector(1 << 20);
  size_t zeros = 0;
  for (uint8_t b : bytes) zeros += b == 0;
  // About one random byte in 256 is zero: 4096 of these 2^20, against a limit of 8192. A sizeable
  // unfilled tail would exceed it.
  EXPECT_LT(zeros, bytes.size() / 128);
  EXPECT_EQ(RandBytesAsString(0), "");
  EXPECT_NE(RandUint64(), RandUint64());
  for (int i = 0; i < 100; ++i) {
    double d = RandDouble();
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, 1.0);
    EXPECT_LT(RandGenerator(7), 7u);
  }
}

}  // namespace
}  // namespace base
