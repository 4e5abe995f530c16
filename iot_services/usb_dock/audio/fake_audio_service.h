// FakeAudioService: a stand-in for the dock's audio service in tests. It
// keeps every control call, in order, as text ("Play(1)", "SetVolumeDb(-3)",
// ...), answers with the values the test sets, and publishes the USB audio
// state the test sets.

#ifndef IOT_SERVICES_USB_DOCK_AUDIO_FAKE_AUDIO_SERVICE_H_
#define IOT_SERVICES_USB_DOCK_AUDIO_FAKE_AUDIO_SERVICE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "iot_services/usb_dock/audio/audio_service_control.h"
#include "iot_services/usb_dock/audio/usb_audio_state.h"
#include "service_base/observable.h"

namespace ondrel {

// Each override of the service records its call before it works out an answer, so calls() also
// shows calls that fail or whose answer is held back. The arguments are recorded as given and are
// not checked.
class FakeAudioService : public AudioServiceControl {
 public:
  // AudioServiceControl:
  void GetVolumeDb(base::OnceCallback<void(float db)> callback) override {
    Record("GetVolumeDb()");
    // A held callback waits in volume_answer until the test runs it; a second held call replaces
    // it, and the first then never runs. When not held, the callback runs before GetVolumeDb
    // returns, so a caller must be ready for that.
    if (hold_volume_answer)
      volume_answer = std::move(callback);
    else
      std::move(callback).Run(volume_db);
  }
  void SetVolumeDb(float db) override {
    Record("SetVolumeDb(" + base::NumberToString(db) + ")");
  }
  std::optional<int> Play(int sound) override {
    Record("Play(" + base::NumberToString(sound) + ")");
    // A failed Play uses up no id: after one failure the next success still returns 1.
    if (!play_succeeds) return std::nullopt;
    return next_playback_id++;
  }
  void Stop(int session) override {
    Record("Stop(" + base::NumberToString(session) + ")");
  }
  void SetClockAdjusterStatus(ClockAdjusterStatus status) override {
    Record(std::string("SetClockAdjusterStatus(") +
           ClockAdjusterStatusName(status) + ")");
  }
  void SaveTimestampsForDebugging(const base::FilePath& path,
                                  base::TimeDelta duration) override {
    // The duration is written in whole milliseconds, so 1500 us reads as "1 ms".
    Record("SaveTimestampsForDebugging(" + path.value() + ", " +
           base::NumberToString(duration.InMilliseconds()) + " ms)");
  }
  void ReleaseUsbAudioForDebugging(bool release) override {
    Record(std::string("ReleaseUsbAudioForDebugging(") +
           (release ? "true" : "false") + ")");
  }
  std::optional<int> GetBufferSize() override {
    Record("GetBufferSize()");
    return buffer_size;
  }
  std::optional<int> GetRealtimeDelay() override {
    Record("GetRealtimeDelay()");
    return realtime_delay_us;
  }
  std::optional<int64_t> GetAverageDelay() override {
    Record("GetAverageDelay()");
    return average_delay_us;
  }
  std::optional<int64_t> GetInitialDelay() override {
    Record("GetInitialDelay()");
    return initial_delay_us;
  }
  bool SetInitialDelay(base::TimeDelta delay) override {
    Record("SetInitialDelay(" +
           base::NumberToString(delay.InMilliseconds()) + " ms)");
    // The delay is recorded but not kept: GetInitialDelay goes on answering with initial_delay_us.
    return set_initial_delay_succeeds;
  }

  // As the audio service offers it.
  Observer<UsbAudioState> ObserveUsbAudioState() {
    return usb_audio_state_.Observe();
  }
  void SetUsbAudioState(UsbAudioState state) {
    usb_audio_state_.SetValue(state);
  }

  // This is the live list, which later calls extend and ClearCalls empties; copy it to keep a
  // snapshot.
  const std::vector<std::string>& calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }

  // Answers.
  float volume_db = 0;
  bool hold_volume_answer = false;  // Keep GetVolumeDb's callback instead.
  base::OnceCallback<void(float db)> volume_answer;
  bool play_succeeds = true;
  int next_playback_id = 1;
  // Like the three delays below, empty until the test sets it, so the getter answers with nothing
  // by default.
  std::optional<int> buffer_size;
  std::optional<int> realtime_delay_us;
  std::optional<int64_t> average_delay_us;
  std::optional<int64_t> initial_delay_us;
  bool set_initial_delay_succeeds = true;

 private:
  void Record(std::string call) { calls_.push_back(std::move(call)); }

  std::vector<std::string> calls_;
  // Holds kNoSoundCard until the test's first SetUsbAudioState.
  Observable<UsbAudioState> usb_audio_state_{UsbAudioState::kNoSoundCard};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_AUDIO_FAKE_AUDIO_SERVICE_H_
