// AudioService: the dock's audio supervisor, on the dock's main sequence.
//
// It follows the amplifier (power, brownout protection, faults), the USB
// audio gadget through which the tablet streams (sound card, host
// endpoint, host playback, start-of-frame interrupt, underruns) and the
// earcons the dock plays itself. From the audio uevent monitor's reports
// it keeps the observable UsbAudioState and the objects that only make
// sense in a given state:
//   - while the amplifier is powered: the volume controller (AudioIO
//     thread) and the fault reporter;
//   - while the USB sound card is configured: the clock adjuster manager
//     (its own thread-pool sequence, made once), the system audio bridge
//     control (AudioIO thread, when "system-audio-control-path" is given)
//     and the audio buffer control.
// Every state change is recorded in the state monitor under "DockAudio".
// Objects on other sequences are reached only through posted calls.

#ifndef IOT_SERVICES_USB_DOCK_AUDIO_AUDIO_SERVICE_H_
#define IOT_SERVICES_USB_DOCK_AUDIO_AUDIO_SERVICE_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/threading/sequence_bound.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "device/clock_source/clock_adjuster_manager.h"
#include "device/usb/amp_faults_reporter.h"
#include "device/usb/audio_buffer_control.h"
#include "device/usb/audio_control.h"
#include "device/usb/audio_event_observers.h"
#include "device/usb/audio_uevent_monitor.h"
#include "iot_services/usb_dock/audio/audio_service_control.h"
#include "iot_services/usb_dock/audio/earcon_resources.h"
#include "iot_services/usb_dock/audio/sounds_manager.h"
#include "iot_services/usb_dock/audio/usb_audio_state.h"
#include "iot_services/usb_dock/audio/volume_controller.h"
#include "service_base/observable.h"

namespace ondrel {

class MetricsLogger;
class StateMonitor;
class UeventDispatcher;

class AudioService : public AmpPowerObserver,
                     public AmpBrownoutObserver,
                     public UsbAudioObserver,
                     public AudioBufferEventObserver,
                     public SoundsManager::Observer,
                     public AudioBufferControl::Observer,
                     public AudioServiceControl {
 public:
  // Given the slot of the manager's sequence (filled on the first call and
  // reused), a manager on that sequence.
  using ClockAdjusterManagerFactory =
      base::RepeatingCallback<base::SequenceBound<ClockAdjusterManager>(
          base::scoped_refptr<base::SequencedTaskRunner>* runner_slot)>;
  // Given the AudioIO runner, the bridge control, or an empty handle.
  using AudioControlFactory =
      base::RepeatingCallback<base::SequenceBound<AudioControl>(
          base::scoped_refptr<base::SequencedTaskRunner> runner)>;

  static constexpr float kEarconVolumeDb = -18.0f;
  static constexpr base::TimeDelta kPowerSaveDelay = base::Seconds(5);
  static constexpr base::TimeDelta kBrownoutMetricDelay = base::Seconds(3);
  static constexpr base::TimeDelta kUnderrunReportDelay = base::Seconds(60);
  // Underruns this close to the host's stop are blamed on the stop.
  static constexpr base::TimeDelta kUnderrunNearStop = base::Milliseconds(100);

  // The dock's audio service, from the process's switches. Both pointers
  // are owned by the caller and outlive the service; |uevents| may be null
  // (then only the initial sysfs states are reported).
  static std::unique_ptr<AudioService> Create(UeventDispatcher* uevents,
                                              MetricsLogger* metrics_logger);
  // Where the service finds the device; tests replace them.
  struct Environment {
    base::FilePath sys_root{AudioUeventMonitor::kDefaultSysRoot};
    base::FilePath earcon_pack{kEarconPackPath};
    // The process's monitor when null.
    StateMonitor* state_monitor = nullptr;
  };
  static std::unique_ptr<AudioService> Create(UeventDispatcher* uevents,
                                              MetricsLogger* metrics_logger,
                                              const Environment& environment);

  AudioService(UeventDispatcher* uevents,
               std::unique_ptr<AudioUeventMonitor> uevent_monitor,
               base::scoped_refptr<base::SequencedTaskRunner> audio_io_runner,
               ClockAdjusterManagerFactory clock_adjuster_manager_factory,
               std::unique_ptr<SoundsManager> sounds_manager,
               AudioControlFactory audio_control_factory,
               VolumeController::Factory volume_control_factory,
               MetricsLogger* metrics_logger,
               StateMonitor* state_monitor = nullptr);
  AudioService(const AudioService&) = delete;
  AudioService& operator=(const AudioService&) = delete;
  ~AudioService() override;

  // A new observer of the USB audio state, on the calling sequence.
  ondrel::Observer<UsbAudioState> ObserveUsbAudioState();

  // AmpPowerObserver:
  void OnAmpPoweredOn() override;
  void OnAmpPoweredOff() override;

  // AmpBrownoutObserver:
  void OnAmpBrownout(bool enabled) override;

  // UsbAudioObserver:
  void OnSoundCardConfigured() override;
  void OnSoundCardRemoved() override;
  void OnHostConnection(bool connected) override;
  void OnHostPlayback(bool playing) override;
  void OnSofIrqStatus(bool enabled) override;

  // AudioBufferEventObserver:
  void OnUnderrun() override;

  // AudioServiceControl:
  std::optional<int> Play(int sound) override;
  void Stop(int session) override;
  void GetVolumeDb(base::OnceCallback<void(float db)> callback) override;
  void SetVolumeDb(float db) override;
  void SetClockAdjusterStatus(ClockAdjusterStatus status) override;
  void SaveTimestampsForDebugging(const base::FilePath& path,
                                  base::TimeDelta duration) override;
  void ReleaseUsbAudioForDebugging(bool release) override;
  std::optional<int> GetBufferSize() override;
  std::optional<int> GetRealtimeDelay() override;
  std::optional<int64_t> GetAverageDelay() override;
  std::optional<int64_t> GetInitialDelay() override;
  bool SetInitialDelay(base::TimeDelta delay) override;

  // SoundsManager::Observer:
  void OnSoundPlayerStopped(int session) override;

  // AudioBufferControl::Observer:
  void OnAudioBufferDelayComputed(double delay_us) override;

  // For tests.
  AudioBufferControl* audio_buffer_control_for_testing() {
    return audio_buffer_control_.get();
  }
  AmpFaultsReporter* amp_faults_reporter_for_testing() {
    return amp_faults_reporter_.get();
  }

 private:
  UsbAudioState state() const { return usb_audio_state_.ReadValue(); }
  void SetState(UsbAudioState state);
  // Records |value|, as a stream with boolalpha writes it, under "DockAudio".
  template <typename T>
  void Record(const char* key, const T& value);

  void EnterPowerSaveMode();
  void StartPowerSaveTimer();
  void SendBrownoutMetric(bool enabled);
  void ReportUnderruns();
  void StartClockAdjustment(bool connected);
  void SetBufferLevelRecovery(bool enabled);
  // Blames underruns just before the host's stop on the stop.
  void SettleUnderrunsBeforeStop();
  // Undoes what a Play prepared when no sound started.
  void UndoEarconPreparation();
  // The buffer control, or null with the error that it does not exist.
  AudioBufferControl* BufferControlOrLog();

  UeventDispatcher* const uevent_dispatcher_;
  std::unique_ptr<AudioUeventMonitor> uevent_monitor_;
  const base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  const ClockAdjusterManagerFactory clock_adjuster_manager_factory_;
  base::scoped_refptr<base::SequencedTaskRunner> clock_task_runner_;
  base::SequenceBound<ClockAdjusterManager> clock_adjuster_manager_;
  const base::scoped_refptr<base::SequencedTaskRunner> audio_io_task_runner_;
  std::unique_ptr<SoundsManager> sounds_manager_;
  const AudioControlFactory audio_control_factory_;
  base::SequenceBound<AudioControl> audio_control_;
  const VolumeController::Factory volume_control_factory_;
  base::SequenceBound<VolumeController> volume_control_;
  base::OneShotTimer power_save_timer_;
  MetricsLogger* const metrics_logger_;
  StateMonitor* const state_monitor_;
  std::unique_ptr<AmpFaultsReporter> amp_faults_reporter_;
  base::OneShotTimer brownout_enabled_timer_;
  base::OneShotTimer brownout_disabled_timer_;
  std::unique_ptr<AudioBufferControl> audio_buffer_control_;
  base::TimeTicks host_stopped_time_;
  std::vector<base::TimeTicks> underrun_times_;
  base::OneShotTimer underrun_report_timer_;
  float host_volume_db_ = 0.0f;
  const float earcon_volume_db_ = kEarconVolumeDb;
  Observable<UsbAudioState> usb_audio_state_{UsbAudioState::kNoSoundCard};
  bool earcon_playing_ = false;
  bool clock_adjustment_started_ = false;
  std::optional<int> session_ = 0;
  base::WeakPtrFactory<AudioService> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_AUDIO_AUDIO_SERVICE_H_
