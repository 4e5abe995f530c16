// SoundsManager: plays the dock's earcons, one at a time. Each Play hands
// out a new session number; the observer hears when a session's sound
// stops (replaced sessions included).

#ifndef IOT_SERVICES_USB_DOCK_AUDIO_SOUNDS_MANAGER_H_
#define IOT_SERVICES_USB_DOCK_AUDIO_SOUNDS_MANAGER_H_

#include <memory>
#include <optional>

#include "base/files/file_path.h"

namespace ondrel {

class SoundsManager {
 public:
  class Observer {
   public:
    virtual void OnSoundPlayerStopped(int session) = 0;

   protected:
    virtual ~Observer() = default;
  };

  virtual void SetObserver(Observer* observer) = 0;
  virtual void ClearObserver() = 0;
  // The session of the sound now playing, or nothing for an unknown sound.
  virtual std::optional<int> Play(int sound) = 0;
  // Stops the sound of |session| if it is the latest one.
  virtual void Stop(int session) = 0;
  virtual ~SoundsManager() = default;
};

// The manager of the dock: sounds from the resource pack
// "/glent/assets/resources.pak" (or |pack_path|), played on the AudioIO
// thread through ALSA. Sets up the process's resource bundle when it has
// none yet.
std::unique_ptr<SoundsManager> CreateSoundsManager();
std::unique_ptr<SoundsManager> CreateSoundsManager(
    const base::FilePath& pack_path);

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_AUDIO_SOUNDS_MANAGER_H_
