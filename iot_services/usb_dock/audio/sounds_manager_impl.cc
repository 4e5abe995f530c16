/*
 * Turns each Play into a numbered session: it looks up the sound's resource, lets the old player
 * go and makes a new one with the bytes from the shared resource bundle. The player works on its
 * own sequence; its stop comes back as a task on the manager's sequence, where the observer is
 * told. The session number travels with that task, so a late stop of a replaced sound is told from
 * one of the current sound.
 */
#include "iot_services/usb_dock/audio/sounds_manager_impl.h"

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/task/bind_post_task.h"
#include "iot_services/usb_dock/audio/audio_io_thread.h"
#include "iot_services/usb_dock/audio/earcon_resources.h"
#include "media/alsa/mixer_output_stream.h"
#include "ui/resource/resource_bundle.h"
#include "ui/resource/scale_factor.h"

namespace ondrel {

std::unique_ptr<SoundsManager> CreateSoundsManager() {
  return CreateSoundsManager(base::FilePath(kEarconPackPath));
}

std::unique_ptr<SoundsManager> CreateSoundsManager(
    const base::FilePath& pack_path) {
  if (!ui::ResourceBundle::HasSharedInstance()) {
    // The resolved locale does not matter: the sounds are not localized.
    ui::ResourceBundle::InitSharedBundle("en-US", nullptr,
                                         /*load_common_packs=*/false);
  }
  auto factory = base::BindRepeating([](std::string_view data,
                                        base::OnceClosure on_stopped) {
    // The stream is created on the caller's sequence, the player on the AudioIO thread. Only a
    // view of the bytes is passed, so the resource bundle must outlive the player.
    return base::SequenceBound<SoundPlayer>(GetAudioIOTaskRunner(), data,
                                            media::MixerOutputStream::Create(),
                                            std::move(on_stopped));
  });
  return std::make_unique<SoundsManagerImpl>(std::move(factory), pack_path);
}

SoundsManagerImpl::SoundsManagerImpl(PlayerFactory player_factory,
                                     const base::FilePath& pack_path)
    : task_runner_(base::SequencedTaskRunner::GetCurrentDefault()),
      player_factory_(std::move(player_factory)) {
  for (const EarconResource& earcon : kEarconResources) {
    sounds_[earcon.sound] = earcon.resource;
  }
  ui::ResourceBundle::GetSharedBundle().AddPack(pack_path,
                                                ui::kScaleFactorNone);
}

// weak_factory_ is the last member and so goes first: the stop that the player reports as player_
// goes is dropped.
SoundsManagerImpl::~SoundsManagerImpl() = default;

void SoundsManagerImpl::SetObserver(Observer* observer) {
  observer_ = observer;
}

void SoundsManagerImpl::ClearObserver() { observer_ = nullptr; }

std::optional<int> SoundsManagerImpl::Play(int sound) {
  // An unknown sound returns before anything changes: the current sound plays on and no number is
  // used.
  auto it = sounds_.find(sound);
  if (it == sounds_.end()) {
    LOG(ERROR) << "Cannot find sound resource for sound=" << sound
               << ". Playback session not created.";
    return std::nullopt;
  }
  // Once this is raised, a stop of the old session no longer matches: if 1 is replaced by 2, the
  // stop of 1 reaches the observer but leaves the new player alone.
  ++session_;
  LOG(INFO) << "Playback starts: sound=" << sound << ",session=" << session_;
  // The player replaced reports its own session's stop.
  player_.Reset();
  std::string_view data =
      ui::ResourceBundle::GetSharedBundle().GetResourceBytes(
          it->second, ui::kScaleFactorNone);
  // The player runs this on its own sequence, so it is posted back here; it cannot arrive before
  // Play has returned the number.
  base::OnceClosure on_stopped = base::BindPostTask(
      task_runner_, base::BindOnce(&SoundsManagerImpl::OnPlaybackStopped,
                                   weak_factory_.GetWeakPtr(), session_));
  player_ = player_factory_.Run(data, std::move(on_stopped));
  return session_;
}

void SoundsManagerImpl::Stop(int session) {
  // session_ stays as it is, so the stop that follows still counts as the latest one. A second
  // Stop finds no player and does nothing.
  if (session == session_ && player_) player_.Reset();
}

void SoundsManagerImpl::OnPlaybackStopped(int session) {
  LOG(INFO) << "Playback stops: session=" << session;
  if (session == session_) player_.Reset();
  if (observer_) observer_->OnSoundPlayerStopped(session);
}

}  // namespace ondrel
