// The dock's earcons: sound identifiers and the resources of the resource
// pack that hold their WAV files.

#ifndef IOT_SERVICES_USB_DOCK_AUDIO_EARCON_RESOURCES_H_
#define IOT_SERVICES_USB_DOCK_AUDIO_EARCON_RESOURCES_H_

namespace ondrel {

enum Earcon : int {
  kEarconStartUp = 0,
  kEarconDocking = 1,
  kEarconFactoryResetCountdown = 2,
  kEarconFactoryResetStart = 3,
};

// Sound identifier -> resource identifier.
struct EarconResource {
  int sound;
  int resource;
};
inline constexpr EarconResource kEarconResources[] = {
    {kEarconStartUp, 36000},
    {kEarconDocking, 36001},
    {kEarconFactoryResetCountdown, 36002},
    {kEarconFactoryResetStart, 36003},
};

// The resource pack of the sounds, under the device's root.
inline constexpr char kEarconPackPath[] = "/glent/assets/resources.pak";

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_AUDIO_EARCON_RESOURCES_H_
