// The state of the USB audio link to the tablet, as the audio service
// publishes it (an Observable<UsbAudioState>).

#ifndef IOT_SERVICES_USB_DOCK_AUDIO_USB_AUDIO_STATE_H_
#define IOT_SERVICES_USB_DOCK_AUDIO_USB_AUDIO_STATE_H_

#include <cstdint>

namespace ondrel {

enum class UsbAudioState : int32_t {
  kNoSoundCard = 0,
  // The USB sound card is configured; the host's audio endpoint is not
  // connected.
  kSoundCardConfigured = 1,
  // The host's endpoint is connected; the host is not playing.
  kHostConnected = 2,
  kHostPlaying = 3,
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_AUDIO_USB_AUDIO_STATE_H_
