// Little-endian integers in byte buffers (file formats, wire records), read
// from and appended to any alignment.

#ifndef BASE_NUMERICS_BYTE_CONVERSIONS_H_
#define BASE_NUMERICS_BYTE_CONVERSIONS_H_

#include <cstdint>
#include <string>

namespace base {

// Built from single bytes, so the host's byte order does not matter. The caller must supply two
// readable bytes: EF BE gives 0xEF | 0xBE << 8 = 0xBEEF.
inline uint16_t ReadLittleEndianU16(const void* bytes) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t ReadLittleEndianU32(const void* bytes) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  // Each half is widened before the shift: a uint16_t would promote to signed int, too narrow for
  // 0x89AB << 16.
  return uint32_t{ReadLittleEndianU16(p)} | uint32_t{ReadLittleEndianU16(p + 2)}
                                                << 16;
}

inline void AppendLittleEndianU16(std::string* out, uint16_t value) {
  out->push_back(static_cast<char>(value & 0xff));
  out->push_back(static_cast<char>(value >> 8));
}

// Low half first, so 0x89ABCDEF appends EF CD AB 89.
inline void AppendLittleEndianU32(std::string* out, uint32_t value) {
  AppendLittleEndianU16(out, static_cast<uint16_t>(value & 0xffff));
  AppendLittleEndianU16(out, static_cast<uint16_t>(value >> 16));
}

}  // namespace base

#endif  // BASE_NUMERICS_BYTE_CONVERSIONS_H_
