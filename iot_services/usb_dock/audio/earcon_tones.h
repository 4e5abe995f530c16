// The dock's earcon sounds, made from short tones: the build writes them
// into the resource pack (earcon_pack_generator).

#ifndef IOT_SERVICES_USB_DOCK_AUDIO_EARCON_TONES_H_
#define IOT_SERVICES_USB_DOCK_AUDIO_EARCON_TONES_H_

#include <cstdint>
#include <vector>

namespace ondrel {

constexpr int kEarconSampleRate = 48000;

// 16-bit mono samples of |earcon| (an Earcon value) at |sample_rate|; empty
// for an unknown earcon.
std::vector<int16_t> SynthesizeEarcon(int earcon, int sample_rate);

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_AUDIO_EARCON_TONES_H_
