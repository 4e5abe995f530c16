/*
 * Appends a 16-bit and a 32-bit value to one string, checks the exact bytes, then reads both
 * values back from odd offsets.
 */
#include "base/numerics/byte_conversions.h"

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(ByteConversionsTest, LittleEndianRoundTrip) {
  std::string bytes = "x";  // Odd start: reads need no alignment.
  AppendLittleEndianU16(&bytes, 0xBEEF);
  AppendLittleEndianU32(&bytes, 0x89ABCDEF);
  EXPECT_EQ(std::string("x\xEF\xBE\xEF\xCD\xAB\x89", 7), bytes);
  // Offset 1 skips the "x"; offset 3 also skips the two bytes of 0xBEEF.
  EXPECT_EQ(0xBEEF, ReadLittleEndianU16(bytes.data() + 1));
  EXPECT_EQ(0x89ABCDEFu, ReadLittleEndianU32(bytes.data() + 3));
}

}  // namespace
}  // namespace base
