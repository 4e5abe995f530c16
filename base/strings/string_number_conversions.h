// Conversions between numbers and text with strict, predictable rules.
//
// Decimal and hexadecimal parsing: leading white space is skipped but makes
// the result a failure; a "+" is accepted, a "-" only for signed types (for
// unsigned types it gives 0 and failure); parsing stops at the first
// character that is not a digit, keeping the value read so far and reporting
// failure; an empty number gives 0 and failure; overflow clamps to the type's
// limit and reports failure. The output is always written.

#ifndef BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_
#define BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

std::string NumberToString(int value);
std::string NumberToString(unsigned int value);
std::string NumberToString(long value);
std::string NumberToString(unsigned long value);
std::string NumberToString(long long value);
std::string NumberToString(unsigned long long value);
// The shortest text that reads back as the same double; exponent form below
// 1e-6 and from 1e21 on ("1e-7", "1e+21"); "NaN", "Infinity", "-Infinity".
std::string NumberToString(double value);

bool StringToInt(std::string_view input, int* output);
bool StringToUint(std::string_view input, unsigned* output);
bool StringToInt64(std::string_view input, int64_t* output);
bool StringToUint64(std::string_view input, uint64_t* output);
bool StringToSizeT(std::string_view input, size_t* output);

// Fails on empty text, leading or trailing white space, trailing characters,
// "inf", "nan" and values out of the double range. The output holds the
// value read even when it fails.
bool StringToDouble(std::string_view input, double* output);

// Upper-case hexadecimal, two digits per byte.
std::string HexEncode(const void* bytes, size_t size);
std::string HexEncode(std::span<const uint8_t> bytes);
std::string HexEncode(std::string_view chars);

// Hexadecimal numbers with an optional "0x"/"0X" after the sign; the same
// rules as the decimal ones above.
bool HexStringToInt(std::string_view input, int* output);
bool HexStringToUInt(std::string_view input, uint32_t* output);
bool HexStringToInt64(std::string_view input, int64_t* output);
bool HexStringToUInt64(std::string_view input, uint64_t* output);

// Pairs of hex digits to bytes, appended to |output|. Fails on an empty or
// odd-length input and at the first bad digit (bytes read so far are kept).
// No prefix or sign is allowed.
bool HexStringToBytes(std::string_view input, std::vector<uint8_t>* output);
bool HexStringToString(std::string_view input, std::string* output);

}  // namespace base

#endif  // BASE_STRINGS_STRING_NUMBER_CONVERSIONS_H_
