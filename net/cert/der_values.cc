/*
 * Decodes the contents octets of BOOLEAN, INTEGER and BIT STRING values, whose tag and length have
 * already been removed. The integer parsers are layered: the 8-bit one narrows the 64-bit one,
 * which first relies on IsValidDerInteger for minimal form and sign. Results are stored after the
 * checks pass, and a decoded bit string is a view into the input.
 */
#include "net/cert/der_values.h"

namespace net {

bool DerBitString::AssertsBit(size_t bit) const {
  const size_t octet = bit / 8;
  if (octet >= bytes.size()) {
    return false;
  }
  // Bit 10 falls in octet 1 with mask 0x80 >> 2, which is 0x20.
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit % 8));
  return (bytes[octet] & mask) != 0;
}

bool ParseDerBoolean(DerSpan contents, bool* value) {
  if (contents.size() != 1) {
    return false;
  }
  if (contents[0] == 0x00) {
    *value = false;
    return true;
  }
  if (contents[0] == 0xFF) {
    *value = true;
    return true;
  }
  return false;
}

bool IsValidDerInteger(DerSpan contents, bool* negative) {
  if (contents.empty()) {
    return false;
  }
  if (contents.size() >= 2) {
    const bool second_high = (contents[1] & 0x80) != 0;
    // A first octet that merely repeats the sign bit of the second is redundant: 00 7F fails, 00
    // 80 passes.
    if ((contents[0] == 0x00 && !second_high) ||
        (contents[0] == 0xFF && second_high)) {
      return false;
    }
  }
  *negative = (contents[0] & 0x80) != 0;
  return true;
}

bool ParseDerUint64(DerSpan contents, uint64_t* value) {
  bool negative = false;
  if (!IsValidDerInteger(contents, &negative) || negative) {
    return false;
  }
  const uint8_t* begin = contents.begin();
  size_t size = contents.size();
  // Drops the sign octet before the size check, so that 00 followed by eight FF octets still fits.
  if (size > 1 && begin[0] == 0x00) {
    ++begin;
    --size;
  }
  if (size > sizeof(uint64_t)) {
    return false;
  }
  uint64_t result = 0;
  for (size_t i = 0; i < size; ++i) {
    result = (result << 8) | begin[i];
  }
  *value = result;
  return true;
}

bool ParseDerUint8(DerSpan contents, uint8_t* value) {
  uint64_t wide = 0;
  if (!ParseDerUint64(contents, &wide) || wide > 0xFF) {
    return false;
  }
  *value = static_cast<uint8_t>(wide);
  return true;
}

bool ParseDerBitString(DerSpan contents, DerBitString* value) {
  if (contents.empty()) {
    return false;
  }
  const uint8_t unused_bits = contents[0];
  if (unused_bits > 7) {
    return false;
  }
  const DerSpan data(contents.data() + 1, contents.size() - 1);
  if (unused_bits != 0) {
    if (data.empty()) {
      return false;
    }
    // Three unused bits give the mask 0x07, and a last octet of F9 fails because F9 & 07 is 1.
    const uint8_t unused_mask = static_cast<uint8_t>((1u << unused_bits) - 1);
    if ((data[data.size() - 1] & unused_mask) != 0) {
      return false;
    }
  }
  value->bytes = data;
  value->unused_bits = unused_bits;
  return true;
}

}  // namespace net
