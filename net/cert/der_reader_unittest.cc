/*
 * Pins down how the DER layer splits bytes into elements and how it reads the values inside them.
 * The reader tests cover header decoding, what a failed read does to the position, and nesting,
 * where one reader hands its contents to another. The value tests bypass the reader and pass bare
 * contents to the parsers. The last ones check the span order and the byte cursor. Inputs are kept
 * in local strings, since DerSpan is a view that does not own its bytes.
 */
#include "net/cert/der_reader.h"

#include <string>

#include "gtest/gtest.h"
#include "net/cert/byte_cursor.h"
#include "net/cert/test/der_builder.h"

namespace net {
namespace {

using test::AsDer;
using test::HexToBytes;

// Each row gives one encoded element and, if it is acceptable, the combined tag and contents
// length expected from it. In 3F81FFFFFF7F00 the first octet marks a constructed tag in high form,
// and the next five carry seven bits each: 1 followed by 28 set bits is 0x1FFFFFFF, the largest
// number that fits below the constructed bit. 1F8280808000 encodes 0x20000000, one more, and has
// to fail.
TEST(DerReaderTest, DecodesElementHeaders) {
  struct Case {
    const char* hex;
    bool ok;
    DerTag tag;
    size_t contents_length;
  } cases[] = {
      {"0500", true, kDerNull, 0},
      {"3003020101", true, kDerSequence, 3},
      {"A0020500", true, ContextTagConstructed(0), 2},
      {"8100", true, ContextTagPrimitive(1), 0},
      {"C100", true, 0xC0000001, 0},
      {"5F1F00", true, 0x40000000 | 31, 0},
      {"1F810000", true, 0x80, 0},
      {"3F81FFFFFF7F00", true, kDerConstructed | 0x1FFFFFFF, 0},
      {"1F8280808000", false, 0, 0},              // Number above 0x1FFFFFFF.
      {"1F1E00", false, 0, 0},                    // High form for number 30.
      {"1F800100", false, 0, 0},                  // Leading zero group.
      {"1F81", false, 0, 0},                      // Number cut short.
      {"1F8181818181818181818101", false, 0, 0},  // Beyond 64 bits.
      {"0480", false, 0, 0},                      // Indefinite length.
      {"048105"
       "0000000000",
       false, 0, 0},                      // Long form for a short length.
      {"04820090", false, 0, 0},          // Leading zero length octet.
      {"0485000000008000", false, 0, 0},  // Five length octets.
      {"0403AABB", false, 0, 0},          // Runs past the input.
      {"04", false, 0, 0},                // No length.
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const std::string input = HexToBytes(c.hex);
    DerReader reader(AsDer(input));
    DerTag tag = 0;
    DerSpan contents;
    ASSERT_EQ(c.ok, reader.ReadTagAndValue(&tag, &contents));
    if (c.ok) {
      EXPECT_EQ(c.tag, tag);
      EXPECT_EQ(c.contents_length, contents.size());
      // Accepted rows hold exactly one element, so the read must use up the whole input.
      EXPECT_FALSE(reader.HasMore());
    } else {
      // A rejected element leaves the reader where it was.
      EXPECT_EQ(!input.empty(), reader.HasMore());
    }
  }
}

// A length of 200 does not fit the short form, which ends at 127. The octet 81 announces one
// length octet and C8 is 200.
TEST(DerReaderTest, AcceptsLongFormLengths) {
  const std::string body(200, 'x');
  const std::string element = HexToBytes("0481C8") + body;
  DerReader reader(AsDer(element));
  DerSpan contents;
  ASSERT_TRUE(reader.ReadTag(kDerOctetString, &contents));
  EXPECT_EQ(body, contents.AsString());
}

// A tag mismatch is not destructive: the INTEGER 5 survives two reads that ask for other types and
// is still there for ReadUint64.
TEST(DerReaderTest, WrongTagLeavesElementInPlace) {
  const std::string input = HexToBytes("020105 0500");
  DerReader reader(AsDer(input));
  DerSpan contents;
  EXPECT_FALSE(reader.ReadTag(kDerNull, &contents));
  EXPECT_FALSE(reader.Advance());  // Nothing is left pending.

  // Starts as true so that the check below proves the call wrote false.
  bool present = true;
  EXPECT_TRUE(reader.ReadOptionalTag(kDerBoolean, &contents, &present));
  EXPECT_FALSE(present);
  EXPECT_FALSE(reader.Advance());

  uint64_t value = 0;
  ASSERT_TRUE(reader.ReadUint64(&value));
  EXPECT_EQ(5u, value);
  EXPECT_TRUE(reader.SkipTag(kDerNull));
  EXPECT_FALSE(reader.HasMore());
  // At the end of the input an optional element counts as absent, which is success and not an
  // error.
  EXPECT_TRUE(reader.ReadOptionalTag(kDerNull, &contents, &present));
  EXPECT_FALSE(present);
}

// The tag matches but the length is indefinite. Reporting this as absent would let a caller carry
// on past malformed data, so the call has to fail, and the reader stays in place.
TEST(DerReaderTest, OptionalTagFailsOnUndecodableElement) {
  const std::string input = HexToBytes("0480");
  DerReader reader(AsDer(input));
  DerSpan contents;
  bool present = false;
  EXPECT_FALSE(reader.ReadOptionalTag(kDerOctetString, &contents, &present));
  EXPECT_TRUE(reader.HasMore());
}

// Advance depends on a preceding successful peek. It fails before the peek, works once after it,
// and fails again because the peeked element has been used up.
TEST(DerReaderTest, PeekThenAdvance) {
  const std::string input = HexToBytes("0101FF 0500");
  DerReader reader(AsDer(input));
  DerTag tag = 0;
  DerSpan contents;
  EXPECT_FALSE(reader.Advance());
  ASSERT_TRUE(reader.PeekTagAndValue(&tag, &contents));
  EXPECT_EQ(kDerBoolean, tag);
  ASSERT_TRUE(reader.Advance());
  EXPECT_FALSE(reader.Advance());
  DerSpan raw;
  ASSERT_TRUE(reader.ReadRawTlv(&raw));
  // The raw form includes the tag and length octets, unlike the contents returned by the other
  // reads.
  EXPECT_EQ(HexToBytes("0500"), raw.AsString());
  EXPECT_FALSE(reader.HasMore());
}

// The outer element is a SET, whose tag octet 31 is the constructed bit plus 17. Both failed reads
// must leave it in place for the third to find.
TEST(DerReaderTest, ReadsConstructedElements) {
  const std::string input = HexToBytes("3103 020107 0500");
  DerReader reader(AsDer(input));
  DerReader inner;
  EXPECT_FALSE(reader.ReadSequence(&inner));
  EXPECT_FALSE(reader.ReadConstructed(kDerOctetString, &inner));  // Primitive.
  ASSERT_TRUE(reader.ReadConstructedUniversal(17, &inner));
  uint8_t value = 0;
  ASSERT_TRUE(inner.ReadUint8(&value));
  EXPECT_EQ(7, value);
  // The inner reader is confined to the three contents octets, so it ends here while the outer one
  // still has the NULL ahead.
  EXPECT_FALSE(inner.HasMore());
  EXPECT_TRUE(reader.HasMore());
}

// The contents 0100 are a well-formed 256, too large for eight bits. Here the tag did match, so
// the element is consumed despite the failure, and the next read meets the NULL. Compare the tag
// mismatch above, which moves nothing.
TEST(DerReaderTest, BadIntegerIsConsumed) {
  const std::string input = HexToBytes("02020100 0500");
  DerReader reader(AsDer(input));
  uint8_t value = 0;
  EXPECT_FALSE(reader.ReadUint8(&value));
  EXPECT_TRUE(reader.SkipTag(kDerNull));
}

// The first element declares three unused bits, and F8 has its low three bits clear. The second
// declares eight, above the limit of seven.
TEST(DerReaderTest, ReadsBitStrings) {
  const std::string input = HexToBytes("030203F8 030108");
  DerReader reader(AsDer(input));
  DerBitString bits;
  ASSERT_TRUE(reader.ReadBitString(&bits));
  EXPECT_EQ(3, bits.unused_bits);
  EXPECT_FALSE(reader.ReadBitString(&bits));
}

TEST(DerValuesTest, Booleans) {
  struct Case {
    const char* hex;
    bool ok;
    bool value;
  } cases[] = {{"00", true, false},
               {"FF", true, true},
               {"01", false, false},
               {"", false, false},
               {"FFFF", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const std::string input = HexToBytes(c.hex);
    // Seeded with the opposite of the expected result, so a parser that returns true without
    // storing anything is caught.
    bool value = !c.value;
    ASSERT_EQ(c.ok, ParseDerBoolean(AsDer(input), &value));
    if (c.ok) {
      EXPECT_EQ(c.value, value);
    }
  }
}

// Covers minimal encoding. 007F is refused because 7F alone means the same, while 0080 needs its
// zero octet, as 80 alone would be negative. FF7F is valid for the mirrored reason.
TEST(DerValuesTest, Integers) {
  struct Case {
    const char* hex;
    bool valid;
    bool negative;
  } cases[] = {
      {"", false, false},     {"00", true, false},    {"FF", true, true},
      {"007F", false, false}, {"FF80", false, false}, {"0080", true, false},
      {"FF7F", true, true},   {"80", true, true},     {"0000", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const std::string input = HexToBytes(c.hex);
    bool negative = !c.negative;
    ASSERT_EQ(c.valid, IsValidDerInteger(AsDer(input), &negative));
    if (c.valid) {
      EXPECT_EQ(c.negative, negative);
    }
  }
}

// Runs the same contents through the 64-bit and 8-bit parsers. UINT64_MAX takes nine octets
// because of its leading zero and still fits, whereas 010000000000000000 has nine that count.
TEST(DerValuesTest, UnsignedIntegers) {
  struct Case {
    const char* hex;
    bool ok64;
    uint64_t value;
    bool ok8;
  } cases[] = {
      {"00", true, 0, true},
      {"7F", true, 127, true},
      {"0080", true, 128, true},
      {"00FF", true, 255, true},
      {"0100", true, 256, false},
      {"80", false, 0, false},  // Negative.
      {"00FFFFFFFFFFFFFFFF", true, UINT64_MAX, false},
      {"7FFFFFFFFFFFFFFF", true, INT64_MAX, false},
      {"010000000000000000", false, 0, false},  // Nine significant octets.
      {"0001", false, 0, false},                // Not minimal.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const std::string input = HexToBytes(c.hex);
    uint64_t value = 0;
    ASSERT_EQ(c.ok64, ParseDerUint64(AsDer(input), &value));
    if (c.ok64) {
      EXPECT_EQ(c.value, value);
    }
    uint8_t small = 0;
    ASSERT_EQ(c.ok8, ParseDerUint8(AsDer(input), &small));
    if (c.ok8) {
      EXPECT_EQ(c.value, small);
    }
  }
}

// 01 alone claims an unused bit without any data to hold it, and 03F9 fails because one of its
// three unused bits is set.
TEST(DerValuesTest, BitStrings) {
  struct Case {
    const char* hex;
    bool ok;
    uint8_t unused_bits;
    size_t data_length;
  } cases[] = {
      {"00", true, 0, 0},   {"08", false, 0, 0},    {"01", false, 0, 0},
      {"03F8", true, 3, 1}, {"03F9", false, 0, 0},  {"07FF80", true, 7, 2},
      {"", false, 0, 0},    {"00FFFF", true, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    const std::string input = HexToBytes(c.hex);
    DerBitString bits;
    ASSERT_EQ(c.ok, ParseDerBitString(AsDer(input), &bits));
    if (c.ok) {
      EXPECT_EQ(c.unused_bits, bits.unused_bits);
      EXPECT_EQ(c.data_length, bits.bytes.size());
    }
  }
}

TEST(DerValuesTest, AssertsBitCountsFromTheFirstOctetsTopBit) {
  const std::string input = HexToBytes("00 A0 01");
  DerBitString bits;
  ASSERT_TRUE(ParseDerBitString(AsDer(input), &bits));
  // A0 sets bits 0 and 2, and 01 sets bit 15. The last two entries lie beyond the two data octets
  // and must read as false.
  const bool expected[] = {true,  false, true,  false, false, false,
                           false, false, false, false, false, false,
                           false, false, false, true,  false, false};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(expected[i], bits.AssertsBit(i)) << "bit " << i;
  }
}

TEST(DerSpanTest, OrdersByUnsignedBytesThenLength) {
  // a2 repeats the bytes of a in separate storage, so equality has to come from the contents and
  // not from the pointer.
  const std::string a = HexToBytes("01"), ab = HexToBytes("0102"),
                    b = HexToBytes("80"), a2 = HexToBytes("01");
  EXPECT_TRUE(AsDer(a) < AsDer(ab));
  EXPECT_TRUE(AsDer(ab) < AsDer(b));  // 0x80 sorts after 0x01 (unsigned).
  EXPECT_FALSE(AsDer(b) < AsDer(a));
  EXPECT_TRUE(AsDer(a) == AsDer(a2));
  EXPECT_FALSE(AsDer(a) == AsDer(ab));
  EXPECT_TRUE(DerSpan() ==
              DerSpan(reinterpret_cast<const uint8_t*>(a.data()), 0));
  EXPECT_TRUE(DerSpan() < AsDer(a));
}

// Asking for four of three octets must not move the cursor, or the next read would not start at
// 01.
TEST(ByteCursorTest, FailedReadsConsumeNothing) {
  const std::string input = HexToBytes("010203");
  ByteCursor cursor(AsDer(input));
  DerSpan bytes;
  EXPECT_FALSE(cursor.ReadBytes(4, &bytes));
  ASSERT_TRUE(cursor.ReadBytes(2, &bytes));
  EXPECT_EQ(HexToBytes("0102"), bytes.AsString());
  uint8_t byte = 0;
  ASSERT_TRUE(cursor.ReadByte(&byte));
  EXPECT_EQ(3, byte);
  EXPECT_FALSE(cursor.HasMore());
  EXPECT_FALSE(cursor.ReadByte(&byte));
}

// Advance treats overrunning as a caller error and aborts, where the Read methods return false.
TEST(ByteCursorDeathTest, AdvancingPastTheEndIsFatal) {
  const std::string input = HexToBytes("01");
  ByteCursor cursor(AsDer(input));
  EXPECT_DEATH(cursor.Advance(2),
               "Check failed: count <= remaining_.size\\(\\)");
}

}  // namespace
}  // namespace net
