// Decoders for the contents of primitive DER values used in certificates.
// Each takes the contents of one element and reports failure as false.

#ifndef NET_CERT_DER_VALUES_H_
#define NET_CERT_DER_VALUES_H_

#include <cstddef>
#include <cstdint>

#include "net/cert/der_span.h"

namespace net {

// A BIT STRING: the data octets and the count of unused low-order bits of
// the last one (0..7).
struct DerBitString {
  DerSpan bytes;
  uint8_t unused_bits = 0;

  // Bit |bit| counted from the most significant bit of the first octet;
  // false beyond the data.
  bool AssertsBit(size_t bit) const;
};

// Exactly one octet: 0x00 false, 0xFF true.
bool ParseDerBoolean(DerSpan contents, bool* value);

// Minimal two's-complement encoding; |negative| is the sign bit.
bool IsValidDerInteger(DerSpan contents, bool* negative);

// Non-negative INTEGERs that fit the result type.
bool ParseDerUint64(DerSpan contents, uint64_t* value);
bool ParseDerUint8(DerSpan contents, uint8_t* value);

bool ParseDerBitString(DerSpan contents, DerBitString* value);

}  // namespace net

#endif  // NET_CERT_DER_VALUES_H_
