// SoundsManagerImpl: maps earcons to their resources, keeps at most one
// player, numbers the sessions and reports their stops on its own sequence.

#ifndef IOT_SERVICES_USB_DOCK_AUDIO_SOUNDS_MANAGER_IMPL_H_
#define IOT_SERVICES_USB_DOCK_AUDIO_SOUNDS_MANAGER_IMPL_H_

#include <map>
#include <string_view>

#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/threading/sequence_bound.h"
#include "iot_services/usb_dock/audio/sound_player.h"
#include "iot_services/usb_dock/audio/sounds_manager.h"

namespace ondrel {

class SoundsManagerImpl : public SoundsManager {
 public:
  // Makes a player for the sound's bytes on the player's sequence;
  // |on_stopped| runs there when the player stops.
  using PlayerFactory =
      base::RepeatingCallback<base::SequenceBound<SoundPlayer>(
          std::string_view data, base::OnceClosure on_stopped)>;

  // Adds the pack at |pack_path| to the shared resource bundle, which must
  // exist.
  SoundsManagerImpl(PlayerFactory player_factory,
                    const base::FilePath& pack_path);
  SoundsManagerImpl(const SoundsManagerImpl&) = delete;
  SoundsManagerImpl& operator=(const SoundsManagerImpl&) = delete;
  ~SoundsManagerImpl() override;

  // SoundsManager:
  void SetObserver(Observer* observer) override;
  void ClearObserver() override;
  std::optional<int> Play(int sound) override;
  void Stop(int session) override;

 private:
  void OnPlaybackStopped(int session);

  std::map<int, int> sounds_;  // Sound -> resource.
  base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  PlayerFactory player_factory_;
  base::SequenceBound<SoundPlayer> player_;
  Observer* observer_ = nullptr;
  int session_ = 0;
  base::WeakPtrFactory<SoundsManagerImpl> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_AUDIO_SOUNDS_MANAGER_IMPL_H_
