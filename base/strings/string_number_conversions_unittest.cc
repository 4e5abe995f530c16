/*
 * Tables of inputs are run through the converters, and for parsers both the returned flag and the
 * stored value matter, since a failed parse stores something too. Rows cluster around the limits
 * of each type, where clamping starts, and around signs, white space and stray characters.
 * Formatting and hex byte strings have tables of their own, and single checks after the loops
 * cover further widths.
 */
#include "base/strings/string_number_conversions.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

// T is the converter's output type, so limits such as UINT64_MAX are held exactly; output is what
// must be stored even when success is false.
template <typename T>
struct NumberCase {
  const char* input;
  T output;
  bool success;
};

TEST(StringNumberConversionsTest, StringToInt) {
  const NumberCase<int> cases[] = {
      {"0", 0, true},
      {"42", 42, true},
      {"-2147483648", INT32_MIN, true},
      {"2147483647", INT32_MAX, true},
      {"+12", 12, true},
      {"-12", -12, true},
      {"", 0, false},
      {" 42", 42, false},  // Leading white space is read but fails.
      {"\t\n-42", -42, false},
      {"42 ", 42, false},
      {"12abc", 12, false},  // Partial value kept.
      {"abc", 0, false},
      {"+", 0, false},
      {"-", 0, false},
      {"++1", 0, false},
      {"+-1", 0, false},
      {"--1", 0, false},
      {"2147483648", INT32_MAX, false},  // Clamped.
      {"-2147483649", INT32_MIN, false},
      {"99999999999999999999", INT32_MAX, false},
      {"0x10", 0, false},
      {"1.5", 1, false},
  };
  for (const auto& c : cases) {
    // No row expects -7, so a parser that left its output unwritten would show up as a mismatch.
    int output = -7;
    EXPECT_EQ(StringToInt(c.input, &output), c.success) << c.input;
    EXPECT_EQ(output, c.output) << c.input;
  }
  // An embedded NUL is a non-digit.
  int output = 0;
  // The explicit length keeps the NUL and the second 6 in the view. The literal is split so that
  // the 6 is not read as part of the octal escape.
  EXPECT_FALSE(StringToInt(std::string_view("6\0" "6", 3), &output));
  EXPECT_EQ(output, 6);
}

TEST(StringNumberConversionsTest, UnsignedRejectMinus) {
  const NumberCase<uint64_t> cases[] = {
      {"18446744073709551615", UINT64_MAX, true},
      {"18446744073709551616", UINT64_MAX, false},
      {"-0", 0, false},
      {"-1", 0, false},
      {" -1", 0, false},
      {"+7", 7, true},
      {"7x", 7, false},
  };
  for (const auto& c : cases) {
    uint64_t out64 = 99;
    EXPECT_EQ(StringToUint64(c.input, &out64), c.success) << c.input;
    EXPECT_EQ(out64, c.output) << c.input;
    // The same rows serve size_t, which must be 64 bits wide here: with 32 bits the first row
    // would overflow and fail.
    size_t out_size = 99;
    EXPECT_EQ(StringToSizeT(c.input, &out_size), c.success) << c.input;
  }
  unsigned out = 5;
  // One above the limit: after 429496729 the last digit may be at most 5, so the 6 clamps.
  EXPECT_FALSE(StringToUint("4294967296", &out));
  EXPECT_EQ(out, UINT32_MAX);
  EXPECT_FALSE(StringToUint("-5", &out));
  EXPECT_EQ(out, 0u);
  int64_t out_int64 = 0;
  // One below the minimum: after -922337203685477580 the last digit may be 8 but not 9.
  EXPECT_FALSE(StringToInt64("-9223372036854775809", &out_int64));
  EXPECT_EQ(out_int64, INT64_MIN);
  EXPECT_TRUE(StringToInt64("-9223372036854775808", &out_int64));
  EXPECT_EQ(out_int64, INT64_MIN);
}

TEST(StringNumberConversionsTest, StringToDouble) {
  const NumberCase<double> cases[] = {
      {"0", 0, true},
      {"1.5", 1.5, true},
      {"-1.5e3", -1500, true},
      {"+2", 2, true},
      {".5", 0.5, true},
      {"1e-400", 0, true},  // Underflow reads as 0.
      {"5e-324", 4.9406564584124654e-324, true},  // Smallest denormal.
      {"", 0, false},
      {" 1.5", 1.5, false},
      {"1.5 ", 1.5, false},
      {"1.5x", 1.5, false},
      {"inf", 0, false},
      {"-infinity", 0, false},
      {"nan", 0, false},
      {"NaN", 0, false},
      {"0x1p3", 0, false},
      {"--1", 0, false},
      {"1e999", HUGE_VAL, false},
      {"-1e999", -HUGE_VAL, false},
  };
  for (const auto& c : cases) {
    double output = 42;
    EXPECT_EQ(StringToDouble(c.input, &output), c.success) << c.input;
    // Exact comparison also works for the infinities of the overflow rows, and the "nan" rows
    // expect 0; a NaN would never compare equal.
    EXPECT_EQ(output, c.output) << c.input;
  }
}

TEST(StringNumberConversionsTest, NumberToString) {
  // The pairs 1e20 and 1e21, and 0.000001 and 1e-7, sit on both sides of the switches to exponent
  // form.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {2.5, "2.5"},
      {-1.25, "-1.25"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {123456789012.0, "123456789012"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.25e-10, "1.25e-10"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(NumberToString(c.value), c.text);
  EXPECT_EQ(NumberToString(-42), "-42");
  // Both 64-bit extremes print as 20 characters, the longest text these integer types produce.
  EXPECT_EQ(NumberToString(uint64_t{18446744073709551615u}),
            "18446744073709551615");
  EXPECT_EQ(NumberToString(int64_t{INT64_MIN}), "-9223372036854775808");
}

TEST(StringNumberConversionsTest, HexStringToNumbers) {
  // 0x80000000 is one above INT32_MAX and clamps; with a minus it is exactly INT32_MIN, and
  // -80000001 is one below that.
  const NumberCase<int> int_cases[] = {
      {"0x7fffffff", INT32_MAX, true},
      {"7FFFFFFF", INT32_MAX, true},
      {"-0x80000000", INT32_MIN, true},
      {"0x80000000", INT32_MAX, false},
      {"-80000001", INT32_MIN, false},
      {"0X1f", 31, true},
      {"+0x10", 16, true},
      {"0x", 0, false},  // Too short for a prefix: "0" then "x".
      {"0xg", 0, false},
      {"1g", 1, false},
      {" 1", 1, false},
      {"", 0, false},
  };
  for (const auto& c : int_cases) {
    int output = 7;
    EXPECT_EQ(HexStringToInt(c.input, &output), c.success) << c.input;
    EXPECT_EQ(output, c.output) << c.input;
  }
  uint32_t u32 = 1;
  EXPECT_TRUE(HexStringToUInt("0xffffffff", &u32));
  EXPECT_EQ(u32, UINT32_MAX);
  // The variable still holds UINT32_MAX from the call before, so the 0 shows that a rejected minus
  // also writes the output.
  EXPECT_FALSE(HexStringToUInt("-1", &u32));
  EXPECT_EQ(u32, 0u);
  uint64_t u64 = 0;
  EXPECT_TRUE(HexStringToUInt64("0123456789abcdef", &u64));
  EXPECT_EQ(u64, 0x0123456789ABCDEFu);
  // A 1 and sixteen zeros is 2 to the power of 64, one more than the type can hold.
  EXPECT_FALSE(HexStringToUInt64("10000000000000000", &u64));
  EXPECT_EQ(u64, UINT64_MAX);
  int64_t i64 = 0;
  EXPECT_TRUE(HexStringToInt64("-0x10", &i64));
  EXPECT_EQ(i64, -16);
}

TEST(StringNumberConversionsTest, HexBytes) {
  EXPECT_EQ(HexEncode(std::string_view("\x01\xab\xff", 3)), "01ABFF");
  // Nothing is read for a size of zero, so a null pointer is allowed.
  EXPECT_EQ(HexEncode(nullptr, 0), "");

  const struct {
    const char* input;
    std::vector<uint8_t> bytes;
    bool success;
  } cases[] = {
      {"", {}, false},
      {"0", {}, false},
      {"01ff", {0x01, 0xff}, true},
      {"A0b1", {0xa0, 0xb1}, true},
      {"01zz02", {0x01}, false},  // Bytes before the bad digit are kept.
      {"0x01", {}, false},
      {"-1", {}, false},
      {"012", {}, false},
  };
  for (const auto& c : cases) {
    // A new vector for each row, because the bytes are appended and would otherwise pile up from
    // row to row.
    std::vector<uint8_t> bytes;
    EXPECT_EQ(HexStringToBytes(c.input, &bytes), c.success) << c.input;
    EXPECT_EQ(bytes, c.bytes) << c.input;
  }
  std::string text;
  EXPECT_TRUE(HexStringToString("48690a", &text));
  EXPECT_EQ(text, "Hi\n");
}

}  // namespace
}  // namespace base
