// Float samples (nominally in [-1, 1]) to the integer formats of a device
// that does not take floats. Values beyond the range saturate; results are
// truncated toward zero; a NaN becomes silence.

#ifndef MEDIA_ALSA_SAMPLE_CONVERSION_H_
#define MEDIA_ALSA_SAMPLE_CONVERSION_H_

#include <cstdint>

namespace ondrel::media {

uint8_t FloatToU8(float x);
int16_t FloatToS16(float x);
int32_t FloatToS32(float x);

}  // namespace ondrel::media

#endif  // MEDIA_ALSA_SAMPLE_CONVERSION_H_
