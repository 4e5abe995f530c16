// Log text of a failed ALSA call: "<Operation> error: <library text>".

#ifndef MEDIA_ALSA_ALSA_ERROR_H_
#define MEDIA_ALSA_ALSA_ERROR_H_

#include <string>

#include "media/alsa/alsa_wrapper.h"

namespace ondrel::media {

inline std::string AlsaError(AlsaWrapper* alsa, const char* operation,
                             int err) {
  return std::string(operation) + " error: " + alsa->StrError(err);
}

// The same for a failure the control carries on after (an assertion on
// the device's build).
inline std::string AlsaAssertError(AlsaWrapper* alsa, const char* operation,
                                   int err) {
  return "Assert failed: err >= 0. " + AlsaError(alsa, operation, err);
}

}  // namespace ondrel::media

#endif  // MEDIA_ALSA_ALSA_ERROR_H_
