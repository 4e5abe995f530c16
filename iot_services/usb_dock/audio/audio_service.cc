/*
 * Drives the dock's audio from amplifier, sound card, host and earcon events. USB audio state,
 * amplifier power and earcon playback together decide what is sent to the volume controller, the
 * audio bridge control and the clock adjuster. Those three live on other sequences, so calls to
 * them are posted and not waited for. The volume controller exists while the amplifier is on and
 * doubles as the power flag; the sound card's helpers are made when the card is configured and
 * dropped when it is removed. Host handlers call one another to pass through intermediate states,
 * so an event that skips a step still does that step's work.
 */
#include "iot_services/usb_dock/audio/audio_service.h"

#include <cmath>
#include <sstream>
#include <utility>

#include "base/command_line.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/task/thread_pool.h"
#include "device/clock_source/clock_source_switches.h"
#include "device/usb/audio_control_system.h"
#include "iot_services/common/uevent_dispatcher.h"
#include "iot_services/metrics/metrics_logger.h"
#include "iot_services/usb_dock/audio/audio_io_thread.h"
#include "iot_services/usb_dock/audio/earcon_resources.h"
#include "media/alsa/alsa_wrapper.h"
#include "state_monitor/state_monitor.h"

namespace ondrel {
namespace {

// Record files each key under this component in the state monitor.
constexpr char kComponent[] = "DockAudio";

constexpr char kAmpUeventPathSwitch[] = "amp-uevent-path";
constexpr char kBrownoutUeventPathSwitch[] = "amp-brownout-uevent-path";
constexpr char kUsbAudioUeventPathSwitch[] = "usb-audio-uevent-path";
constexpr char kAudioBufferUeventPathSwitch[] = "audio-buffer-uevent-path";
constexpr char kAudioControlPathSwitch[] = "system-audio-control-path";

constexpr char kAmpPoweredOffEvent[] = "Quillo.Platform.Amp.PoweredOff";
constexpr char kBrownoutEnabledEvent[] = "Quillo.Platform.Amp.Brownout.Enabled";
constexpr char kBrownoutDisabledEvent[] =
    "Quillo.Platform.Amp.Brownout.Disabled";
constexpr char kUnderrunEvent[] = "Platform.Audio.Bridge.Underrun";

constexpr char kNoBufferControl[] = "AudioBufferControl does not exist.";

base::SequenceBound<ClockAdjusterManager> CreateClockAdjusterManager(
    StateMonitor* state_monitor,
    base::scoped_refptr<base::SequencedTaskRunner>* runner_slot) {
  // The runner stays in the caller's slot after a manager is dropped. When a card is removed and
  // configured again, the new manager therefore runs on the same sequence, behind the old one's
  // destruction, and the two cannot overlap.
  if (!*runner_slot) {
    *runner_slot = base::ThreadPool::CreateSequencedTaskRunner(
        {base::MayBlock()});
  }
  return base::SequenceBound<ClockAdjusterManager>(
      *runner_slot, CreateReferenceClockSource(),
      CreateAdjustableClockSource(), state_monitor);
}

base::SequenceBound<AudioControl> CreateAudioControl(
    const std::optional<base::FilePath>& control_path,
    base::scoped_refptr<base::SequencedTaskRunner> runner) {
  // An empty SequenceBound tests false, which is why callers check audio_control_ before each
  // AsyncCall. Without a control path the service runs with no bridge control at all.
  if (!control_path) return {};
  return base::SequenceBound<AudioControlSystem>(std::move(runner),
                                                 *control_path);
}

std::string SwitchText(const base::CommandLine& command_line,
                       const char* name) {
  // A switch that was not given yields an empty text, and the uevent monitor receives that as its
  // path.
  return command_line.GetSwitchValuePath(name).value();
}

}  // namespace

// static
std::unique_ptr<AudioService> AudioService::Create(
    UeventDispatcher* uevents, MetricsLogger* metrics_logger) {
  return Create(uevents, metrics_logger, Environment());
}

// static
std::unique_ptr<AudioService> AudioService::Create(
    UeventDispatcher* uevents, MetricsLogger* metrics_logger,
    const Environment& environment) {
  const base::CommandLine& command_line =
      base::CommandLine::ForCurrentProcessOrEmpty();
  auto monitor = std::make_unique<AudioUeventMonitor>(
      SwitchText(command_line, kAmpUeventPathSwitch),
      SwitchText(command_line, kBrownoutUeventPathSwitch),
      SwitchText(command_line, kUsbAudioUeventPathSwitch),
      SwitchText(command_line, kAudioBufferUeventPathSwitch),
      environment.sys_root);
  base::scoped_refptr<base::SequencedTaskRunner> audio_io_runner =
      GetAudioIOTaskRunner();
  // These helpers are passed as factories because they are made anew for each sound card
  // configuration. The runner slot is left unbound here; the service supplies its own when it runs
  // the factory.
  ClockAdjusterManagerFactory clock_factory =
      base::BindRepeating(&CreateClockAdjusterManager,
                          environment.state_monitor);
  std::unique_ptr<SoundsManager> sounds_manager =
      CreateSoundsManager(environment.earcon_pack);
  // Looked up once: the process makes one audio service.
  std::optional<base::FilePath> control_path;
  // The presence of the switch decides, not its value, so that an absent switch stays distinct
  // from an empty path.
  if (command_line.HasSwitch(kAudioControlPathSwitch)) {
    control_path = command_line.GetSwitchValuePath(kAudioControlPathSwitch);
  }
  AudioControlFactory control_factory =
      base::BindRepeating(&CreateAudioControl, control_path);
  VolumeController::Factory volume_factory =
      base::BindRepeating(&media::VolumeControl::Create);
  return std::make_unique<AudioService>(
      uevents, std::move(monitor), std::move(audio_io_runner),
      std::move(clock_factory), std::move(sounds_manager),
      std::move(control_factory), std::move(volume_factory), metrics_logger,
      environment.state_monitor);
}

// Must run on a sequence that has a default task runner, because one is fetched here. The four
// uevent observers are given weak pointers, while the sounds manager gets a plain pointer that the
// destructor has to withdraw. A null state monitor selects the process-wide instance.
AudioService::AudioService(
    UeventDispatcher* uevents,
    std::unique_ptr<AudioUeventMonitor> uevent_monitor,
    base::scoped_refptr<base::SequencedTaskRunner> audio_io_runner,
    ClockAdjusterManagerFactory clock_adjuster_manager_factory,
    std::unique_ptr<SoundsManager> sounds_manager,
    AudioControlFactory audio_control_factory,
    VolumeController::Factory volume_control_factory,
    MetricsLogger* metrics_logger, StateMonitor* state_monitor)
    : uevent_dispatcher_(uevents),
      uevent_monitor_(std::move(uevent_monitor)),
      task_runner_(base::SequencedTaskRunner::GetCurrentDefault()),
      clock_adjuster_manager_factory_(
          std::move(clock_adjuster_manager_factory)),
      audio_io_task_runner_(std::move(audio_io_runner)),
      sounds_manager_(std::move(sounds_manager)),
      audio_control_factory_(std::move(audio_control_factory)),
      volume_control_factory_(std::move(volume_control_factory)),
      metrics_logger_(metrics_logger),
      state_monitor_(state_monitor ? state_monitor
                                   : StateMonitor::GetInstance()) {
  // The dispatcher is optional. When there is one, it is handed a raw pointer to the monitor,
  // which this object continues to own.
  if (uevent_dispatcher_) uevent_dispatcher_->AddObserver(uevent_monitor_.get());
  // Each reports its device's present state at once.
  uevent_monitor_->SetAmpPowerObserver(weak_factory_.GetWeakPtr());
  uevent_monitor_->SetAmpBrownoutObserver(weak_factory_.GetWeakPtr());
  uevent_monitor_->SetUsbAudioObserver(weak_factory_.GetWeakPtr());
  uevent_monitor_->SetAudioBufferEventObserver(weak_factory_.GetWeakPtr());
  sounds_manager_->SetObserver(this);
}

// Raw pointers are withdrawn while both ends still exist: the monitor from the dispatcher, and
// this object from the sounds manager and the buffer control. Callbacks bound to weak pointers
// need no such step.
AudioService::~AudioService() {
  if (uevent_dispatcher_) {
    uevent_dispatcher_->RemoveObserver(uevent_monitor_.get());
  }
  sounds_manager_->ClearObserver();
  if (audio_buffer_control_) audio_buffer_control_->RemoveObserver(this);
}

ondrel::Observer<UsbAudioState> AudioService::ObserveUsbAudioState() {
  return usb_audio_state_.Observe();
}

void AudioService::SetState(UsbAudioState state) {
  usb_audio_state_.SetValue(state);
}

template <typename T>
void AudioService::Record(const char* key, const T& value) {
  std::ostringstream text;
  // With boolalpha a flag is stored as true or false instead of 1 or 0; texts and volumes print as
  // usual, so one template serves them all.
  text << std::boolalpha << value;
  state_monitor_->UpdateStateInternal(kComponent, key, text.str(),
                                      base::Time::Now(),
                                      StateMonitor::kOldAndNewValue);
}

// Amplifier power and brownout.

void AudioService::OnAmpPoweredOn() {
  // A repeated report would otherwise replace the working volume controller and could restart the
  // power-save delay.
  if (volume_control_) {
    LOG(INFO) << "Amplifier powered on event is already handled";
    return;
  }
  Record("AmpPower", true);
  LOG(INFO) << "Amplifier is powered on. Volume control enabled.";
  // The controller is new at each power-on and inherits nothing from the previous one, so the
  // remembered levels are passed in.
  volume_control_ = base::SequenceBound<VolumeController>(
      audio_io_task_runner_, volume_control_factory_, host_volume_db_,
      earcon_volume_db_);
  LOG(INFO) << "|volume_control| created.";
  amp_faults_reporter_ = std::make_unique<AmpFaultsReporter>(
      metrics_logger_, std::make_unique<media::AlsaWrapper>());
  LOG(INFO) << "|amp_faults_reporter_| created.";
  // An idle host leads to power save after the delay. If the host began playing while the
  // amplifier was off, OnHostPlayback returned before starting the bridge, so that start is made
  // up for below.
  if (state() != UsbAudioState::kHostPlaying) {
    StartPowerSaveTimer();
    return;
  }
  if (audio_control_) audio_control_.AsyncCall(&AudioControl::Start);
  volume_control_.AsyncCall(&VolumeController::SetPowerSave).WithArgs(false);
}

void AudioService::OnAmpPoweredOff() {
  if (!volume_control_) {
    LOG(INFO) << "Amplifier powered off event is already handled";
    return;
  }
  Record("AmpPower", false);
  LOG(INFO) << "Amplifier is powered off. Volume control disabled.";
  metrics_logger_->RecordEvent(kAmpPoweredOffEvent);
  // Reset before the earcon is ended, so that OnSoundPlayerStopped takes its powered-off branch
  // and neither selects a volume nor starts the power-save timer.
  volume_control_.Reset();
  amp_faults_reporter_.reset();
  if (earcon_playing_) {
    // A playing earcon always has its session.
    const int session = *session_;
    // The earcon is closed here without waiting for the player's report. The next call clears
    // earcon_playing_, so a further report for the same session is ignored.
    Stop(session);
    OnSoundPlayerStopped(session);
  }
  // A delay left running could put the next volume controller into power save during playback: if
  // the host starts while the amplifier is off, OnHostPlayback returns before it would stop the
  // timer.
  power_save_timer_.Stop();
  if (audio_control_) audio_control_.AsyncCall(&AudioControl::Stop);
}

void AudioService::StartPowerSaveTimer() {
  // Starting a running timer begins the delay afresh, so power save is counted from the latest
  // call. Unretained holds because the timer is a member and drops its task when destroyed.
  power_save_timer_.Start(FROM_HERE, kPowerSaveDelay,
                          base::BindOnce(&AudioService::EnterPowerSaveMode,
                                         base::Unretained(this)));
}

void AudioService::EnterPowerSaveMode() {
  if (!volume_control_) return;
  volume_control_.AsyncCall(&VolumeController::SetPowerSave).WithArgs(true);
}

void AudioService::OnAmpBrownout(bool enabled) {
  Record("AmpBrownout", enabled);
  LOG(INFO) << "Amplifier brownout feature is "
            << (enabled ? "enabled." : "disabled.");
  // Separate timers let one event of each kind be pending at the same time. Enabled, disabled,
  // enabled within one period sends one enabled and one disabled event, though all three reports
  // were recorded above.
  base::OneShotTimer& timer =
      enabled ? brownout_enabled_timer_ : brownout_disabled_timer_;
  // One event of a kind per period, sent a period after the first report.
  if (timer.IsRunning()) return;
  timer.Start(FROM_HERE, kBrownoutMetricDelay,
              base::BindOnce(&AudioService::SendBrownoutMetric,
                             weak_factory_.GetWeakPtr(), enabled));
}

void AudioService::SendBrownoutMetric(bool enabled) {
  const char* name = enabled ? kBrownoutEnabledEvent : kBrownoutDisabledEvent;
  LOG(INFO) << "Sending metrics: " << name;
  metrics_logger_->RecordEvent(name);
}

// The USB audio state machine: each handler first brings the state to its
// own precondition through the others.

void AudioService::OnSoundCardConfigured() {
  // Later states imply a configured card, so a repeated report does nothing.
  if (state() != UsbAudioState::kNoSoundCard) return;
  LOG(INFO) << "USB sound card configured";
  Record("SOUND_CARD", "configured");
  if (!clock_adjuster_manager_) {
    clock_adjuster_manager_ =
        clock_adjuster_manager_factory_.Run(&clock_task_runner_);
    LOG(INFO) << "|clock_adjuster_manager_| created.";
  }
  if (!audio_control_) {
    audio_control_ = audio_control_factory_.Run(audio_io_task_runner_);
    if (audio_control_) {
      LOG(INFO) << "|audio_control_| created.";
      // An earcon can start before there is a card, when Play finds no bridge control to notify.
      // The new control has to learn of it here, or it would not hold the bridge for the sound
      // already playing.
      if (earcon_playing_) {
        audio_control_.AsyncCall(&AudioControl::SetEarconPlaying)
            .WithArgs(true);
      }
    }
  }
  if (!audio_buffer_control_) {
    audio_buffer_control_ =
        std::make_unique<AudioBufferControl>(metrics_logger_);
    LOG(INFO) << "|audio_buffer_control_| created.";
    audio_buffer_control_->AddObserver(this);
  }
  // Set once the helpers exist, so that OnHostConnection, which may have called this to catch up,
  // finds a clock manager to start.
  SetState(UsbAudioState::kSoundCardConfigured);
}

void AudioService::OnSoundCardRemoved() {
  const UsbAudioState before = state();
  if (before == UsbAudioState::kNoSoundCard) return;
  // Unwinds one level at a time: from kHostPlaying the state passes through kHostConnected and
  // kSoundCardConfigured before it reaches kNoSoundCard. This has to precede the resets below,
  // because the unwinding still sends stop calls to those helpers.
  if (before != UsbAudioState::kSoundCardConfigured) OnHostConnection(false);
  LOG(INFO) << "USB sound card removed";
  Record("SOUND_CARD", "removed");
  audio_control_.Reset();
  clock_adjuster_manager_.Reset();
  if (audio_buffer_control_) {
    audio_buffer_control_->RemoveObserver(this);
    audio_buffer_control_.reset();
  }
  SetState(UsbAudioState::kNoSoundCard);
}

void AudioService::OnHostConnection(bool connected) {
  const UsbAudioState before = state();
  if (connected) {
    if (before == UsbAudioState::kHostConnected ||
        before == UsbAudioState::kHostPlaying) {
      return;
    }
    // A connection reported before the card creates the card's helpers first; StartClockAdjustment
    // below needs the clock manager among them.
    if (before == UsbAudioState::kNoSoundCard) OnSoundCardConfigured();
  } else {
    if (before == UsbAudioState::kNoSoundCard ||
        before == UsbAudioState::kSoundCardConfigured) {
      return;
    }
    // Playback is ended first so that its own stop work runs, including the power-save delay and
    // the settling of underruns when no earcon is playing and the amplifier is on.
    if (before == UsbAudioState::kHostPlaying) OnHostPlayback(false);
  }
  LOG(INFO) << "Host audio endpoint "
            << (connected ? "connected" : "disconnected");
  Record("HOST_CONNECTION", connected);
  StartClockAdjustment(connected);
  SetState(connected ? UsbAudioState::kHostConnected
                     : UsbAudioState::kSoundCardConfigured);
}

void AudioService::OnHostPlayback(bool playing) {
  const UsbAudioState before = state();
  if (playing) {
    if (before == UsbAudioState::kHostPlaying) return;
    // From kNoSoundCard this climbs two steps, since OnHostConnection configures the card in turn.
    // The state goes through kSoundCardConfigured and kHostConnected before kHostPlaying is set
    // below.
    if (before != UsbAudioState::kHostConnected) OnHostConnection(true);
  } else if (before != UsbAudioState::kHostPlaying) {
    return;
  }
  LOG(INFO) << "Host playback " << (playing ? "started" : "stopped");
  Record("HOST_PLAYBACK", playing);
  // The state follows the host even when the amplifier is off; OnAmpPoweredOn reads it later to
  // decide between starting the bridge and starting the power-save delay.
  SetState(playing ? UsbAudioState::kHostPlaying
                   : UsbAudioState::kHostConnected);

  if (!volume_control_) {
    LOG(WARNING) << "Amplifier is powered off. Audio "
                 << (playing ? "will not start." : "has already been stopped.");
    return;
  }
  // The earcon has already taken the amplifier out of power save and selected its own level.
  // OnSoundPlayerStopped looks at the state when the sound ends and starts the power-save delay if
  // the host is idle by then.
  if (earcon_playing_) {
    // The bridge follows the host once the earcon ends.
    if (audio_control_) {
      audio_control_.AsyncCall(playing ? &AudioControl::Start
                                       : &AudioControl::Stop);
    }
    return;
  }
  if (playing) {
    if (audio_control_) audio_control_.AsyncCall(&AudioControl::Start);
    // Both steps are needed: the delay from the last stop may still be pending, or it may have run
    // out and left the amplifier in power save.
    power_save_timer_.Stop();
    volume_control_.AsyncCall(&VolumeController::SetPowerSave).WithArgs(false);
    SetBufferLevelRecovery(true);
    if (audio_buffer_control_) audio_buffer_control_->SetSampling(true);
    return;
  }
  if (audio_buffer_control_) audio_buffer_control_->SetSampling(false);
  SetBufferLevelRecovery(false);
  StartPowerSaveTimer();
  if (audio_control_) audio_control_.AsyncCall(&AudioControl::Stop);
  SettleUnderrunsBeforeStop();
}

void AudioService::OnSofIrqStatus(bool enabled) {
  // The interrupt status stands for the host connection, so disabling it during playback also
  // stops playback. A repeated status changes no state but is still logged and recorded.
  OnHostConnection(enabled);
  LOG(INFO) << "USB SOF IRQ status: " << (enabled ? "enabled" : "disabled");
  Record("SOF_IRQ_STATUS", enabled);
}

void AudioService::StartClockAdjustment(bool connected) {
  // Repeats are dropped, so the manager hears Start and Stop in alternation.
  if (clock_adjustment_started_ == connected) return;
  clock_adjustment_started_ = connected;
  if (!clock_adjuster_manager_) return;
  clock_adjuster_manager_.AsyncCall(connected ? &ClockAdjusterManager::Start
                                              : &ClockAdjusterManager::Stop);
}

void AudioService::SetBufferLevelRecovery(bool enabled) {
  if (!clock_adjuster_manager_) return;
  clock_adjuster_manager_
      .AsyncCall(&ClockAdjusterManager::SetBufferLevelRecovery)
      .WithArgs(enabled);
}

// Underruns.

void AudioService::SettleUnderrunsBeforeStop() {
  // Remembered for OnUnderrun too, which uses it to recognise underruns that arrive just after the
  // stop.
  host_stopped_time_ = base::TimeTicks::Now();
  // Times are appended in order, so the walk from the back can end at the first one far enough
  // from the stop. With a limit of L and a stop at 10L, underruns at 9.8L and 9.5L are dropped and
  // one at 5L stays; a distance of exactly L also stays.
  while (!underrun_times_.empty()) {
    const base::TimeDelta since =
        (host_stopped_time_ - underrun_times_.back()).magnitude();
    if (since >= kUnderrunNearStop) break;
    LOG(WARNING) << "A previous underrun happened just before the host "
                    "stopped.";
    underrun_times_.pop_back();
  }
  // An emptied list cancels the report, which would otherwise send a count of zero. If older
  // underruns remain, the timer runs on and reports them.
  if (underrun_times_.empty()) underrun_report_timer_.Stop();
}

void AudioService::OnUnderrun() {
  if (!volume_control_) {
    LOG(WARNING) << "An underrun happened when the amplifier is powered off.";
    return;
  }
  const base::TimeTicks now = base::TimeTicks::Now();
  if (state() == UsbAudioState::kHostPlaying) {
    LOG(ERROR) << "An underrun happened during the host playback.";
    underrun_times_.push_back(now);
    // The first underrun opens the report period and later ones just add to the list, so three
    // within a period become one event with the value 3.
    if (!underrun_report_timer_.IsRunning()) {
      underrun_report_timer_.Start(
          FROM_HERE, kUnderrunReportDelay,
          base::BindOnce(&AudioService::ReportUnderruns,
                         weak_factory_.GetWeakPtr()));
    }
    return;
  }
  // Before the host's first stop there is no stop to be near.
  if (!host_stopped_time_.is_null() &&
      (now - host_stopped_time_).magnitude() < kUnderrunNearStop) {
    LOG(WARNING) << "An underrun happened just after the host stopped.";
  } else {
    LOG(WARNING) << "An underrun happened when the host is idle.";
  }
}

void AudioService::ReportUnderruns() {
  // Can be lower than the number of errors logged, since SettleUnderrunsBeforeStop removes those
  // close to a host stop.
  const size_t count = underrun_times_.size();
  LOG(INFO) << "Sending metrics with " << count << " underrun(s) in the last "
            << kUnderrunReportDelay;
  metrics_logger_->RecordEventWithValue(kUnderrunEvent,
                                        static_cast<int32_t>(count));
  // Emptied so that the next underrun opens a new period and is not counted together with these.
  underrun_times_.clear();
}

// Earcons.

std::optional<int> AudioService::Play(int sound) {
  if (!volume_control_) {
    LOG(WARNING) << "Amplifier is powered off. Sound will not be played.";
    return std::nullopt;
  }
  // A sound that replaces a playing one finds the bridge held and the earcon level selected, so
  // neither is repeated, and a failure to start it must not undo them.
  const bool prepare = !earcon_playing_;
  if (prepare) {
    // The bridge is held stopped while the earcon plays.
    if (audio_control_) {
      audio_control_.AsyncCall(&AudioControl::SetEarconPlaying).WithArgs(true);
    }
    // While the host plays, the amplifier is already out of power save and no delay needs
    // stopping.
    if (state() != UsbAudioState::kHostPlaying) {
      power_save_timer_.Stop();
      volume_control_.AsyncCall(&VolumeController::SetPowerSave)
          .WithArgs(false);
    }
    volume_control_.AsyncCall(&VolumeController::SelectVolume)
        .WithArgs(static_cast<int>(VolumeController::kEarconLevel));
  }
  std::optional<int> session = sounds_manager_->Play(sound);
  if (!session) {
    // Nothing started: what was prepared is undone, and a sound already
    // playing keeps its session (its stop is still to come).
    if (prepare) UndoEarconPreparation();
    return std::nullopt;
  }
  // Overwrites the session of a replaced sound. If 4 is playing and this call returns 5, the stop
  // of 4 no longer matches and earcon_playing_ stays true until 5 stops.
  session_ = session;
  earcon_playing_ = true;
  Record("EARCON_PLAYBACK", true);
  return session;
}

// Requires the volume controller, which Play has checked. Power save is not re-entered at once; an
// idle host gets a full new delay instead.
void AudioService::UndoEarconPreparation() {
  volume_control_.AsyncCall(&VolumeController::SelectVolume)
      .WithArgs(static_cast<int>(VolumeController::kHostLevel));
  if (audio_control_) {
    audio_control_.AsyncCall(&AudioControl::SetEarconPlaying).WithArgs(false);
  }
  if (state() != UsbAudioState::kHostPlaying) StartPowerSaveTimer();
}

void AudioService::Stop(int session) {
  // An empty session_ compares unequal to any number, so a stop before the first earcon is ignored
  // as well. The playing flag is left set here; OnSoundPlayerStopped clears it.
  if (session_ != session || !earcon_playing_) return;
  sounds_manager_->Stop(session);
}

void AudioService::OnSoundPlayerStopped(int session) {
  // Stops of replaced sounds are not the earcon's end.
  if (session_ != session || !earcon_playing_) return;
  earcon_playing_ = false;
  Record("EARCON_PLAYBACK", false);
  // Reached through OnAmpPoweredOff, which drops the volume controller first. The bridge control
  // outlives amplifier power, so its earcon hold must still be released or it would carry over to
  // the next power-on.
  if (!volume_control_) {
    LOG(WARNING) << "Amplifier had been powered off before session="
                 << session << " stopped.";
    if (audio_control_) {
      audio_control_.AsyncCall(&AudioControl::SetEarconPlaying)
          .WithArgs(false);
    }
    return;
  }
  volume_control_.AsyncCall(&VolumeController::SelectVolume)
      .WithArgs(static_cast<int>(VolumeController::kHostLevel));
  if (audio_control_) {
    audio_control_.AsyncCall(&AudioControl::SetEarconPlaying).WithArgs(false);
  }
  if (state() != UsbAudioState::kHostPlaying) StartPowerSaveTimer();
}

// Volume.

void AudioService::SetVolumeDb(float db) {
  // A NaN or infinity (a debug command's text) has no volume to round to.
  if (!std::isfinite(db)) {
    LOG(ERROR) << "Refusing a host volume of " << db << " dB";
    return;
  }
  Record("HOST_VOLUME", db);
  // Stored before the power check so that a request made with the amplifier off is not lost: -20
  // set now is handed to the controller created at the next power-on.
  host_volume_db_ = db;
  if (!volume_control_) {
    LOG(WARNING) << "Amplifier is powered off. Cannot set volume dB";
    return;
  }
  volume_control_.AsyncCall(&VolumeController::SetHostVolumeDb).WithArgs(db);
  // During an earcon the new level applies when it ends.
  if (!earcon_playing_) {
    volume_control_.AsyncCall(&VolumeController::SelectVolume)
        .WithArgs(static_cast<int>(VolumeController::kHostLevel));
  }
}

void AudioService::GetVolumeDb(base::OnceCallback<void(float db)> callback) {
  // With the amplifier off the callback runs before this method returns; otherwise it runs later
  // on the calling sequence, after the controller has answered. Callers must cope with both, and a
  // result of 0 may also be a real level.
  if (!volume_control_) {
    LOG(WARNING)
        << "Amplifer is powered off. Cannot get volume dB, returning 0.";
    std::move(callback).Run(0.0f);
    return;
  }
  volume_control_.AsyncCall(&VolumeController::GetHostVolumeDb)
      .Then(std::move(callback));
}

// Clock and buffer.

void AudioService::OnAudioBufferDelayComputed(double delay_us) {
  // Without a manager there is no clock to adjust, so the delay is dropped without a log line.
  if (!clock_adjuster_manager_) return;
  clock_adjuster_manager_
      .AsyncCall(&ClockAdjusterManager::OnAudioBufferDelayComputed)
      .WithArgs(delay_us);
}

void AudioService::SetClockAdjusterStatus(ClockAdjusterStatus status) {
  if (!clock_adjuster_manager_) {
    LOG(ERROR) << "ClockAdjusterManager does not exist. Cannot set "
                  "|clock_adjuster_status|";
    return;
  }
  clock_adjuster_manager_.AsyncCall(&ClockAdjusterManager::SetStatus)
      .WithArgs(status);
}

void AudioService::SaveTimestampsForDebugging(const base::FilePath& path,
                                              base::TimeDelta duration) {
  if (!clock_adjuster_manager_) {
    LOG(ERROR)
        << "ClockAdjusterManager does not exist. Cannot save timestamps.";
    return;
  }
  // The manager accepts and ignores it: no file is written.
  clock_adjuster_manager_
      .AsyncCall(&ClockAdjusterManager::SaveTimestampsForDebugging)
      .WithArgs(path, duration);
}

void AudioService::ReleaseUsbAudioForDebugging(bool release) {
  // This also happens with a sound card present when the process was started without a control
  // path.
  if (!audio_control_) {
    LOG(ERROR) << "AudioControl does not exist. Cannot release USB audio.";
    return;
  }
  audio_control_.AsyncCall(&AudioControl::SetReleasedForDebugging)
      .WithArgs(release);
}

// The pointer is borrowed and becomes invalid when OnSoundCardRemoved destroys the control, so
// callers use it at once and do not keep it. Null means the error has already been logged.
AudioBufferControl* AudioService::BufferControlOrLog() {
  if (!audio_buffer_control_) LOG(ERROR) << kNoBufferControl;
  return audio_buffer_control_.get();
}

std::optional<int> AudioService::GetBufferSize() {
  AudioBufferControl* control = BufferControlOrLog();
  // An empty result can mean a missing control or one that returned no value; the logged error
  // tells them apart. The three getters below work the same way.
  return control ? control->GetBufferSize() : std::nullopt;
}

std::optional<int> AudioService::GetRealtimeDelay() {
  AudioBufferControl* control = BufferControlOrLog();
  return control ? control->GetRealtimeDelay() : std::nullopt;
}

std::optional<int64_t> AudioService::GetAverageDelay() {
  AudioBufferControl* control = BufferControlOrLog();
  return control ? control->GetAverageDelay() : std::nullopt;
}

std::optional<int64_t> AudioService::GetInitialDelay() {
  AudioBufferControl* control = BufferControlOrLog();
  return control ? control->GetInitialDelay() : std::nullopt;
}

bool AudioService::SetInitialDelay(base::TimeDelta delay) {
  AudioBufferControl* control = BufferControlOrLog();
  // False stands for a missing control as well as for a false result from the control itself.
  return control && control->SetInitialDelay(delay);
}

}  // namespace ondrel
