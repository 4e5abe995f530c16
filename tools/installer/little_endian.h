// Little-endian reads from byte buffers (zip records, the package trailer).

#ifndef TOOLS_INSTALLER_LITTLE_ENDIAN_H_
#define TOOLS_INSTALLER_LITTLE_ENDIAN_H_

#include <cstdint>

namespace installer {

inline uint16_t ReadLittleEndian16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t ReadLittleEndian32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace installer

#endif  // TOOLS_INSTALLER_LITTLE_ENDIAN_H_
