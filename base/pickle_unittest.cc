/*
 * Checks the pickle from both sides: what is written reads back equal, and malformed bytes are
 * refused. The round trip goes through a second pickle built from the serialised bytes, so the
 * header check takes part. The layout test pins exact bytes, and the failure tests place hand-made
 * payloads behind a correct header, so that the iterator rather than the constructor has to catch
 * them.
 */
#include "base/pickle.h"

#include <cstring>
#include <limits>
#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(PickleTest, RoundTripsEveryType) {
  Pickle pickle;
  pickle.WriteBool(true);
  pickle.WriteInt(-7);
  // Bit 40 would be lost if the value were stored in 32 bits; the shift itself needs a 64-bit
  // long.
  pickle.WriteLong(1L << 40);
  pickle.WriteUInt16(0xBEEF);
  pickle.WriteUInt32(0xFFFFFFFFu);
  pickle.WriteInt64(std::numeric_limits<int64_t>::min());
  pickle.WriteUInt64(std::numeric_limits<uint64_t>::max());
  pickle.WriteFloat(1.5f);
  pickle.WriteDouble(-2.25);
  pickle.WriteString("hello");
  pickle.WriteString("");
  pickle.WriteString16(u"h\u00e9");
  // The length is given because the data starts with a zero byte, where a C string would end.
  pickle.WriteData("\0\1\2", 3);
  // Stores no length, so the reader below has to know the 3.
  pickle.WriteBytes("raw", 3);

  // Re-read from the serialised bytes, as a receiver would.
  Pickle copy(static_cast<const char*>(pickle.data()), pickle.size());
  ASSERT_TRUE(copy.is_valid());
  PickleIterator iter(copy);
  bool b = false;
  int i = 0;
  long l = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  int64_t i64 = 0;
  uint64_t u64 = 0;
  float f = 0;
  double d = 0;
  std::string s = "x";
  // Starts non-empty to show that reading an empty string clears the target.
  std::string empty = "x";
  std::u16string s16;
  const char* data = nullptr;
  size_t length = 0;
  const char* raw = nullptr;
  ASSERT_TRUE(iter.ReadBool(&b));
  ASSERT_TRUE(iter.ReadInt(&i));
  ASSERT_TRUE(iter.ReadLong(&l));
  ASSERT_TRUE(iter.ReadUInt16(&u16));
  ASSERT_TRUE(iter.ReadUInt32(&u32));
  ASSERT_TRUE(iter.ReadInt64(&i64));
  ASSERT_TRUE(iter.ReadUInt64(&u64));
  ASSERT_TRUE(iter.ReadFloat(&f));
  ASSERT_TRUE(iter.ReadDouble(&d));
  ASSERT_TRUE(iter.ReadString(&s));
  ASSERT_TRUE(iter.ReadString(&empty));
  ASSERT_TRUE(iter.ReadString16(&s16));
  ASSERT_TRUE(iter.ReadData(&data, &length));
  ASSERT_TRUE(iter.ReadBytes(&raw, 3));
  EXPECT_TRUE(b);
  EXPECT_EQ(i, -7);
  EXPECT_EQ(l, 1L << 40);
  EXPECT_EQ(u16, 0xBEEF);
  EXPECT_EQ(u32, 0xFFFFFFFFu);
  EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(u64, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, -2.25);
  EXPECT_EQ(s, "hello");
  EXPECT_EQ(empty, "");
  EXPECT_EQ(s16, u"h\u00e9");
  EXPECT_EQ(std::string(data, length), std::string("\0\1\2", 3));
  EXPECT_EQ(std::string(raw, 3), "raw");
  // Holds because ReadBytes also stepped over the one padding byte after "raw".
  EXPECT_TRUE(iter.ReachedEnd());
  EXPECT_FALSE(iter.ReadInt(&i));
}

TEST(PickleTest, LayoutIsFourByteAligned) {
  Pickle pickle;
  pickle.WriteUInt16(1);  // 2 bytes + 2 padding.
  pickle.WriteString("abcde");  // 4 + 5 + 3 padding.
  pickle.WriteInt64(2);
  EXPECT_EQ(pickle.payload_size(), 4u + 12u + 8u);
  EXPECT_EQ(pickle.size(), Pickle::kHeaderSize + pickle.payload_size());
  uint32_t header;
  memcpy(&header, pickle.data(), sizeof(header));
  EXPECT_EQ(header, pickle.payload_size());
  // The count keeps the embedded zeros in the string. The leading 5 is the length with its low
  // byte first, so this expects a little-endian host.
  const std::string expected_string_part("\5\0\0\0abcde\0\0\0", 12);
  EXPECT_EQ(std::string(pickle.payload() + 4, 12), expected_string_part);
}

TEST(PickleTest, RejectsBadHeaders) {
  Pickle good;
  good.WriteInt(5);
  // Eight bytes: a header of 4 and the int, which the cases below cut or extend.
  std::string bytes(static_cast<const char*>(good.data()), good.size());
  const struct {
    std::string data;
    bool valid;
  } cases[] = {
      {bytes, true},
      {bytes.substr(0, 3), false},            // Shorter than the header.
      {bytes.substr(0, 6), false},            // Payload cut.
      {bytes + "xxxx", false},                // Extra bytes.
      {std::string("\0\0\0\0", 4), true},     // Empty payload.
      {std::string("\xFF\xFF\xFF\xFF", 4), false},
  };
  for (const auto& c : cases) {
    Pickle pickle(c.data.data(), c.data.size());
    EXPECT_EQ(pickle.is_valid(), c.valid) << c.data.size();
    PickleIterator iter(pickle);
    int value = 0;
    // The header-only case is valid yet has no int to read, hence the size test; refused data
    // leaves an empty payload, so its read fails too.
    EXPECT_EQ(iter.ReadInt(&value), c.valid && c.data.size() > 4);
  }
}

TEST(PickleTest, ReadsFailInsteadOfOverrunning) {
  const struct {
    const char* name;
    std::string payload;
  } cases[] = {
      {"length past end", std::string("\x10\0\0\0abcd", 8)},
      {"negative length", std::string("\xFF\xFF\xFF\xFF", 4)},
      {"huge length", std::string("\xFF\xFF\xFF\x7F", 4)},
      {"short int", std::string("\1\0", 2)},
  };
  for (const auto& c : cases) {
    Pickle pickle;
    // Written raw, so the case's own first bytes act as the string length.
    pickle.WriteBytes(c.payload.data(), c.payload.size());
    PickleIterator iter(pickle);
    std::string s;
    // The first case asks for 16 bytes with 4 left. The last is padded to 4 bytes on writing, so
    // it reads as length 1 with nothing after it.
    EXPECT_FALSE(iter.ReadString(&s)) << c.name;
    // After a failure every read fails.
    int value;
    EXPECT_FALSE(iter.ReadInt(&value)) << c.name;
    EXPECT_TRUE(iter.ReachedEnd());
  }
  Pickle huge16;
  huge16.WriteInt(0x7FFFFFFF);
  PickleIterator iter16(huge16);
  std::u16string s16;
  // Asks for 0x7FFFFFFF * 2 bytes with none left, and fails before the string is resized.
  EXPECT_FALSE(iter16.ReadString16(&s16));

  // A bool is only 0 or 1.
  Pickle bools;
  // Written as an int because WriteBool can only produce 0 or 1.
  bools.WriteInt(2);
  PickleIterator iter(bools);
  bool b;
  EXPECT_FALSE(iter.ReadBool(&b));

  // Skipping is bounded too.
  Pickle small;
  small.WriteInt(1);
  PickleIterator skip(small);
  // Four bytes are there and 8 are asked for; the failed skip still moves to the end, so none
  // remain.
  EXPECT_FALSE(skip.SkipBytes(8));
  EXPECT_EQ(skip.RemainingBytes(), 0u);
}

}  // namespace
}  // namespace base
