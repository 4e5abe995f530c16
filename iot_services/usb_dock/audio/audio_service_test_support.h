// Stand-ins for the objects the audio service drives on other sequences,
// for its unit tests. Each writes what is done to it, in order, into one
// shared list ("bridge.Start", "clock.SetStatus(DRY)", "volume.SetVolume(-18
// dB)", ...), so a test sees the calls of all of them interleaved as they
// ran.

#ifndef IOT_SERVICES_USB_DOCK_AUDIO_AUDIO_SERVICE_TEST_SUPPORT_H_
#define IOT_SERVICES_USB_DOCK_AUDIO_AUDIO_SERVICE_TEST_SUPPORT_H_

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "device/clock_source/clock_adjuster_manager.h"
#include "device/usb/audio_control.h"
#include "iot_services/usb_dock/audio/sounds_manager.h"
#include "media/alsa/volume_control.h"

namespace ondrel {

using CallLog = std::vector<std::string>;

inline const char* BoolText(bool value) { return value ? "true" : "false"; }

// A volume element of 0.001 steps over -100..0 dB.
class FakeVolumeControl : public media::VolumeControl {
 public:
  explicit FakeVolumeControl(CallLog* log) : log_(log) {}

  // Snaps to the nearest 0.001 step, which is 0.1 dB on this scale: 0.93547 becomes 0.935, or -6.5
  // dB.
  float RoundTripVolume(float volume) override {
    return std::round(volume * 1000) / 1000;
  }
  // A straight line over the range: -18 dB gives 0.82 and 0 dB gives 1. Levels outside -100..0 dB
  // are clamped, so 5 dB also gives 1.
  float DbToVolume(float db) override {
    return std::clamp((db + 100) / 100, 0.0f, 1.0f);
  }
  float VolumeToDb(float volume) override { return volume * 100 - 100; }
  float GetVolume() override { return volume_; }
  void SetVolume(float volume) override {
    volume_ = volume;
    // The entry is rounded to whole decibels, halves away from zero, so -6.5 dB shows as "-7 dB".
    // Expected lists must use the rounded figure.
    log_->push_back("volume.SetVolume(" +
                    std::to_string(std::lround(VolumeToDb(volume))) + " dB)");
  }
  bool IsMuted() override { return false; }
  void SetMuted(bool muted) override {}
  void SetPowerSave(bool power_save) override {
    log_->push_back(std::string("volume.SetPowerSave(") +
                    BoolText(power_save) + ")");
  }
  void SetLimit(float limit) override {}

 private:
  CallLog* const log_;
  float volume_ = 0;
};

class FakeAudioControl : public AudioControl {
 public:
  // Written when the constructor runs. Through base::SequenceBound that is a task posted to the
  // runner, so the entry appears once the loop has run and not when the factory returns.
  explicit FakeAudioControl(CallLog* log) : log_(log) {
    log_->push_back("bridge.created");
  }
  // The destructor still writes to the list, so the list must outlive the object, including a
  // deletion that is only posted.
  ~FakeAudioControl() override { log_->push_back("bridge.destroyed"); }
  void Start() override { log_->push_back("bridge.Start"); }
  void Stop() override { log_->push_back("bridge.Stop"); }
  void SetEarconPlaying(bool playing) override {
    log_->push_back(std::string("bridge.SetEarconPlaying(") +
                    BoolText(playing) + ")");
  }
  void SetReleasedForDebugging(bool released) override {
    log_->push_back(std::string("bridge.SetReleasedForDebugging(") +
                    BoolText(released) + ")");
  }

 private:
  CallLog* const log_;
};

// An inert manager (no clocks) that notes every call.
class RecordingClockAdjusterManager : public ClockAdjusterManager {
 public:
  RecordingClockAdjusterManager(CallLog* log, StateMonitor* state_monitor)
      : ClockAdjusterManager(nullptr, nullptr, state_monitor), log_(log) {
    log_->push_back("clock.created");
  }
  ~RecordingClockAdjusterManager() override {
    log_->push_back("clock.destroyed");
  }
  // The overrides do not forward to ClockAdjusterManager: the entry is the whole effect of a call.
  void Start() override { log_->push_back("clock.Start"); }
  void Stop() override { log_->push_back("clock.Stop"); }
  void SetStatus(ClockAdjusterStatus status) override {
    log_->push_back(std::string("clock.SetStatus(") +
                    ClockAdjusterStatusName(status) + ")");
  }
  void OnAudioBufferDelayComputed(double delay_us) override {
    log_->push_back("clock.OnAudioBufferDelayComputed(" +
                    std::to_string(std::lround(delay_us)) + ")");
  }
  void SetBufferLevelRecovery(bool enabled) override {
    log_->push_back(std::string("clock.SetBufferLevelRecovery(") +
                    BoolText(enabled) + ")");
  }
  void SaveTimestampsForDebugging(const base::FilePath& path,
                                  base::TimeDelta duration) override {
    log_->push_back("clock.SaveTimestampsForDebugging(" + path.value() +
                    ", " + std::to_string(duration.InSeconds()) + " s)");
  }

 private:
  CallLog* const log_;
};

// Sounds 0 to 3 exist. A stop is reported later, on the manager's
// sequence, as the real player reports it.
class FakeSoundsManager : public SoundsManager {
 public:
  // Stop reports go to the sequence the object is made on, so a current default task runner must
  // exist there.
  explicit FakeSoundsManager(CallLog* log)
      : log_(log),
        task_runner_(base::SequencedTaskRunner::GetCurrentDefault()) {}

  void SetObserver(Observer* observer) override { observer_ = observer; }
  void ClearObserver() override { observer_ = nullptr; }
  std::optional<int> Play(int sound) override {
    // Written before the id is checked, so a refused sound shows in the list too. A refusal uses
    // up no session number and leaves a playing sound alone.
    log_->push_back("sounds.Play(" + std::to_string(sound) + ")");
    if (sound < 0 || sound > 3) return std::nullopt;
    if (playing_) ReportStop(*playing_);  // Replaced.
    // Sessions count up from 1 without reuse, so a late stop of a replaced sound can be told from
    // one of its successor.
    playing_ = ++session_;
    return session_;
  }
  void Stop(int session) override {
    log_->push_back("sounds.Stop(" + std::to_string(session) + ")");
    // A stop for a session that was replaced or has ended leaves only its entry in the list.
    if (playing_ == session) Finish();
  }
  // The sound played to its end.
  void Finish() {
    if (!playing_) return;
    ReportStop(*playing_);
    playing_.reset();
  }

 private:
  void ReportStop(int session) {
    // The weak pointer drops a report still queued when the manager is destroyed.
    task_runner_->PostTask(
        FROM_HERE, base::BindOnce(&FakeSoundsManager::NotifyStopped,
                                  weak_factory_.GetWeakPtr(), session));
  }
  void NotifyStopped(int session) {
    // Looked up when the task runs, so ClearObserver also silences reports posted before it.
    if (observer_) observer_->OnSoundPlayerStopped(session);
  }

  CallLog* const log_;
  base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  Observer* observer_ = nullptr;
  std::optional<int> playing_;
  int session_ = 0;
  // Last member, so destroyed first: weak pointers are invalid before the other members go.
  base::WeakPtrFactory<FakeSoundsManager> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_AUDIO_AUDIO_SERVICE_TEST_SUPPORT_H_
