/*
 * Checks the padded layout of strings through the printed words, then reading them back, and that
 * a string longer than its data is refused without moving the position.
 */
#include "platform/binder/parcel.h"

#include <sstream>

#include "gtest/gtest.h"

namespace kestrix {
namespace {

TEST(ParcelTest, StringsRoundTripAndShortDataIsRefused) {
  Parcel parcel;
  parcel.writeString16(u"abc");
  parcel.writeString16(u"");
  parcel.writeInt32(-1);
  std::ostringstream text;
  text << parcel;
  EXPECT_EQ(text.str(),
            "Parcel(00000003 00620061 00000063 00000000 00000000 ffffffff)");

  parcel.setDataPosition(0);
  EXPECT_EQ(parcel.readString16(), u"abc");
  EXPECT_EQ(parcel.readString16(), u"");
  EXPECT_EQ(parcel.readString16(), u"");  // -1: no string.

  Parcel truncated;
  // 16 units and the terminator need 34 bytes, but 2 follow the length.
  truncated.setData({0x10, 0, 0, 0, 'a', 0});  // Claims 16 units.
  EXPECT_EQ(truncated.readString16(), u"");
  int32_t length = 0;
  EXPECT_TRUE(truncated.readInt32(&length));
  EXPECT_EQ(length, 16);
  // The 2 bytes left are too few for another integer.
  EXPECT_FALSE(truncated.readInt32(&length));
}

}  // namespace
}  // namespace kestrix
