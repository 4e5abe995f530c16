/*
 * Turns one float sample at a time into an unsigned 8-bit, signed 16-bit or signed 32-bit integer,
 * testing for NaN before clamping, because NaN fails both comparisons and would otherwise reach
 * the cast.
 */
#include "media/alsa/sample_conversion.h"

#include <cmath>
#include <limits>

namespace ondrel::media {

uint8_t FloatToU8(float x) {
  if (std::isnan(x)) return 128;
  if (x < 0) return x <= -1 ? 0 : static_cast<uint8_t>(x * 128 + 128);
  return x >= 1 ? 255 : static_cast<uint8_t>(x * 127 + 128);
}

int16_t FloatToS16(float x) {
  if (std::isnan(x)) return 0;
  if (x < 0) {
    return x <= -1 ? std::numeric_limits<int16_t>::min()
                   : static_cast<int16_t>(x * 32768);
  }
  return x >= 1 ? std::numeric_limits<int16_t>::max()
                : static_cast<int16_t>(x * 32767);
}

int32_t FloatToS32(float x) {
  if (std::isnan(x)) return 0;
  // In single precision, as the device's own conversions are.
  constexpr float kScale = 2147483648.0f;
  if (x < 0) {
    return x <= -1 ? std::numeric_limits<int32_t>::min()
                   : static_cast<int32_t>(x * kScale);
  }
  // The largest float below 1 scales to 2147483520, which still fits, so only values from 1 up
  // need the clamp.
  return x >= 1 ? std::numeric_limits<int32_t>::max()
                : static_cast<int32_t>(x * kScale);
}

}  // namespace ondrel::media
