// DER tags as one 32-bit value: bits 31-30 the class, bit 29 the constructed
// bit, bits 28-0 the tag number.

#ifndef NET_CERT_DER_TAG_H_
#define NET_CERT_DER_TAG_H_

#include <cstdint>

namespace net {

using DerTag = uint32_t;

inline constexpr DerTag kDerConstructed = 0x20000000;
inline constexpr DerTag kDerContextSpecific = 0x80000000;

inline constexpr DerTag kDerBoolean = 0x01;
inline constexpr DerTag kDerInteger = 0x02;
inline constexpr DerTag kDerBitString = 0x03;
inline constexpr DerTag kDerOctetString = 0x04;
inline constexpr DerTag kDerNull = 0x05;
inline constexpr DerTag kDerOid = 0x06;
inline constexpr DerTag kDerUtf8String = 0x0C;
inline constexpr DerTag kDerPrintableString = 0x13;
inline constexpr DerTag kDerTeletexString = 0x14;
inline constexpr DerTag kDerIa5String = 0x16;
inline constexpr DerTag kDerUtcTime = 0x17;
inline constexpr DerTag kDerGeneralizedTime = 0x18;
inline constexpr DerTag kDerUniversalString = 0x1C;
inline constexpr DerTag kDerBmpString = 0x1E;
inline constexpr DerTag kDerSequence = kDerConstructed | 0x10;
inline constexpr DerTag kDerSet = kDerConstructed | 0x11;

// Context-specific tags [n]; only the low 8 bits of |n| are used.
constexpr DerTag ContextTagPrimitive(uint32_t n) {
  return kDerContextSpecific | (n & 0xFF);
}
constexpr DerTag ContextTagConstructed(uint32_t n) {
  return kDerContextSpecific | kDerConstructed | (n & 0xFF);
}
constexpr bool TagIsConstructed(DerTag tag) {
  return (tag & kDerConstructed) != 0;
}

}  // namespace net

#endif  // NET_CERT_DER_TAG_H_
