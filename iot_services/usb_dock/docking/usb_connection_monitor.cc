/*
 * Merges audio, docking and link reports into one chord and acts on the changes. Each handler
 * drops a repeated value, stores a new one in chord_ and calls Evaluate(), which starts or stops
 * the countdown to the "not agreed" metric. Audio changes do more: the step from the old to the
 * new state decides which delay is recorded and whether the earcon is scheduled, cancelled or
 * stopped. The handlers therefore have to compare with chord_ before they overwrite it.
 */
#include "iot_services/usb_dock/docking/usb_connection_monitor.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "iot_services/metrics/metrics_logger.h"

namespace ondrel {

namespace {

constexpr char kNotAgreedMetric[] =
    "Quillo.Platform.Usb.ConnectionStateNotAgreed";
constexpr char kConnectionDelayMetric[] =
    "Quillo.Platform.Usb.Audio.ConnectionAfterDockingDelay";
constexpr char kPlaybackDelayMetric[] =
    "Quillo.Platform.Usb.Audio.PlaybackAfterConnectionDelay";

using Audio = UsbAudioState;
using Docking = DockingState;
using Protocol = ProtocolConnectionState;

// Undocked (or docked without charging) goes with no host audio and a link
// that is down; docked goes with the host's audio connected and a link that
// is up.
constexpr UsbConnectionMonitor::StateChord kValidChords[] = {
    {Audio::kNoSoundCard, Docking::Undocked, Protocol::kDisconnected},
    {Audio::kNoSoundCard, Docking::Undocked,
     Protocol::kSuspendedFromListening},
    {Audio::kNoSoundCard, Docking::Undocked,
     Protocol::kSuspendedFromListeningAndInternet},
    {Audio::kNoSoundCard, Docking::DockedWithoutCharging,
     Protocol::kDisconnected},
    {Audio::kNoSoundCard, Docking::DockedWithoutCharging,
     Protocol::kSuspendedFromListening},
    {Audio::kNoSoundCard, Docking::DockedWithoutCharging,
     Protocol::kSuspendedFromListeningAndInternet},
    {Audio::kSoundCardConfigured, Docking::Undocked, Protocol::kDisconnected},
    {Audio::kSoundCardConfigured, Docking::Undocked,
     Protocol::kSuspendedFromListening},
    {Audio::kSoundCardConfigured, Docking::Undocked,
     Protocol::kSuspendedFromListeningAndInternet},
    {Audio::kSoundCardConfigured, Docking::DockedWithoutCharging,
     Protocol::kDisconnected},
    {Audio::kSoundCardConfigured, Docking::DockedWithoutCharging,
     Protocol::kSuspendedFromListening},
    {Audio::kSoundCardConfigured, Docking::DockedWithoutCharging,
     Protocol::kSuspendedFromListeningAndInternet},
    {Audio::kHostConnected, Docking::Docked, Protocol::kConnected},
    {Audio::kHostConnected, Docking::Docked, Protocol::kListening},
    {Audio::kHostConnected, Docking::Docked, Protocol::kListeningAndInternet},
    {Audio::kHostPlaying, Docking::Docked, Protocol::kConnected},
    {Audio::kHostPlaying, Docking::Docked, Protocol::kListening},
    {Audio::kHostPlaying, Docking::Docked, Protocol::kListeningAndInternet},
};

// These numbers go into the logs and the metric as they are, so renumbering an enum changes the
// meaning of both.
int AsInt(Audio audio) { return static_cast<int>(audio); }
int AsInt(Docking docking) { return static_cast<int>(docking); }
int AsInt(Protocol protocol) { return static_cast<int>(protocol); }

}  // namespace

// Looks for an exact match among the 18 rows, so a combination that is not listed, including one
// with a newly added enum value, counts as invalid.
bool UsbConnectionMonitor::StateChord::IsValid() const {
  return std::any_of(std::begin(kValidChords), std::end(kValidChords),
                     [this](const StateChord& valid) {
                       return valid.audio == audio &&
                              valid.docking == docking &&
                              valid.protocol == protocol;
                     });
}

std::string UsbConnectionMonitor::StateChord::ToString() const {
  return "AudioState:" + base::NumberToString(AsInt(audio)) +
         " DockingState:" + base::NumberToString(AsInt(docking)) +
         " ProtocolState:" + base::NumberToString(AsInt(protocol));
}

// Gives each state its own range as long as audio and docking stay below 16. For example, 273 is 1
// + 16 * 1 + 256 * 1: audio 1, docking 1, protocol 1.
int UsbConnectionMonitor::StateChord::ToMetricValue() const {
  return AsInt(audio) + 16 * AsInt(docking) + 256 * AsInt(protocol);
}

UsbConnectionMonitor::UsbConnectionMonitor(
    MetricsLogger* metrics_logger, MessageRouter* router,
    const ondrel::Observer<UsbAudioState>& audio_state,
    const ondrel::Observer<DockingState>& docking_state,
    AudioServiceControl* audio_service)
    : metrics_logger_(metrics_logger),
      router_(router),
      audio_state_(audio_state),
      docking_state_(docking_state),
      audio_changed_at_(base::TimeTicks::Now()),
      audio_service_(audio_service) {
  if (!audio_service_)
    LOG(WARNING) << "Disabling docking earcon, |audio_service_| is null.";
  router_->AddObserver(this);
  // The audio state is read while chord_ still says undocked with no sound card. Audio that is
  // already connected or playing at startup therefore records no delay and schedules no earcon.
  OnAudioStateChanged();
  // The weak pointer turns a notification that arrives after destruction into a no-op.
  audio_state_.SetChangeCallback(
      base::BindRepeating(&UsbConnectionMonitor::OnAudioStateChanged,
                          weak_factory_.GetWeakPtr()));
  OnDockingStateChanged();
  docking_state_.SetChangeCallback(
      base::BindRepeating(&UsbConnectionMonitor::OnDockingStateChanged,
                          weak_factory_.GetWeakPtr()));
}

// The timers are members and cancel their tasks when destroyed, which is why those tasks may hold
// an unretained pointer.
UsbConnectionMonitor::~UsbConnectionMonitor() {
  router_->RemoveObserver(this);
}

void UsbConnectionMonitor::OnConnectionChange(ProtocolConnectionState state,
                                              bool authenticated) {
  // Without this return, a repeated report after the timeout would start a new countdown and
  // record the same disagreement again. |authenticated| plays no part.
  if (state == chord_.protocol) return;
  chord_.protocol = state;
  Evaluate();
}

void UsbConnectionMonitor::OnDockingStateChanged() {
  const DockingState docking = docking_state_.ReadValue();
  if (docking == chord_.docking) return;
  chord_.docking = docking;
  // Starts the connection delay. chord_.docking begins as Undocked, so it can only read Docked
  // after this has been set. A move from DockedWithoutCharging to Docked also restarts the
  // measurement.
  docking_changed_at_ = base::TimeTicks::Now();
  Evaluate();
}

void UsbConnectionMonitor::OnAudioStateChanged() {
  const UsbAudioState audio = audio_state_.ReadValue();
  if (audio == chord_.audio) return;
  const base::TimeTicks now = base::TimeTicks::Now();

  bool cancel_earcon = false;
  // Only the step from a configured card to a connected host counts as connecting. Going from
  // playing back to connected does not, so a pause in playback neither records a delay nor repeats
  // the earcon.
  if (chord_.docking == DockingState::Docked &&
      chord_.audio == UsbAudioState::kSoundCardConfigured &&
      audio == UsbAudioState::kHostConnected) {
    // The host's audio connected while docked.
    const base::TimeDelta delay = now - docking_changed_at_;
    // Recorded before the earcon checks, so the metric also covers late connections and a missing
    // audio service.
    RecordDelay(kConnectionDelayMetric, delay);
    if (!audio_service_) {
      LOG(INFO) << "Suppressed docking earcon, reason: |audio_service_| is "
                   "null.";
    } else if (delay <= kEarconMaxConnectionDelay) {
      // The limit is one microsecond short of 2 s: a delay of 1999 ms gets the earcon, one of
      // exactly 2000 ms does not.
      earcon_timer_.Start(
          FROM_HERE_WITH_EXPLICIT_FUNCTION("UsbConnectionMonitor"),
          kEarconDelay,
          base::BindOnce(&UsbConnectionMonitor::OnEarconTimer,
                         base::Unretained(this)));
    } else {
      LOG(INFO) << "Suppressed docking earcon, reason: connection did not "
                   "happen shortly after docking.";
    }
  } else if (chord_.audio == UsbAudioState::kHostConnected &&
             audio == UsbAudioState::kHostPlaying) {
    // audio_changed_at_ still holds the time the host connected, as it is updated only at the end.
    // Connected at 1000 ms and playing at 1200 ms records 200.
    RecordDelay(kPlaybackDelayMetric, now - audio_changed_at_);
    cancel_earcon = true;
  } else if (audio != UsbAudioState::kHostConnected) {
    // Leaves out just the changes to kHostConnected, which neither cancel a pending earcon nor
    // stop one that has started.
    cancel_earcon = true;
  }

  // The earcon is either still waiting on the timer or already started under an id, and both have
  // to end here. The id stays set until such a change, even once the sound has run out.
  if (cancel_earcon) {
    if (earcon_timer_.IsRunning()) {
      LOG(INFO) << "Suppressed docking earcon, reason: audio state changed to "
                << AsInt(audio) << ".";
      earcon_timer_.Stop();
    }
    if (earcon_playback_id_ && audio_service_) {
      audio_service_->Stop(*earcon_playback_id_);
      earcon_playback_id_.reset();
    }
  }

  // Has to follow the comparisons above, which need the old state and its start time.
  chord_.audio = audio;
  audio_changed_at_ = now;
  Evaluate();
}

// Moving between invalid chords does not extend the time allowed: invalid at 0 ms and changed at
// 1000 ms still times out at 2000 ms. After a timeout, a further change to an invalid chord starts
// a new countdown.
void UsbConnectionMonitor::Evaluate() {
  const bool valid = chord_.IsValid();
  if (valid) {
    not_agreed_timer_.Stop();
  } else if (!not_agreed_timer_.IsRunning()) {
    // A running countdown keeps its first deadline.
    not_agreed_timer_.Start(
        FROM_HERE_WITH_EXPLICIT_FUNCTION("UsbConnectionMonitor"),
        kNotAgreedTimeout,
        base::BindOnce(&UsbConnectionMonitor::OnNotAgreedTimeout,
                       base::Unretained(this)));
  }
  LOG(INFO) << "State chord is " << (valid ? "VALID. " : "INVALID. ")
            << chord_.ToString();
}

// Reports the chord as it is at the deadline, which may differ from the one that started the
// countdown.
void UsbConnectionMonitor::OnNotAgreedTimeout() {
  if (chord_.IsValid()) return;
  LOG(ERROR) << "USB connection state NOT agreed. " << chord_.ToString();
  metrics_logger_->RecordEventWithValue(kNotAgreedMetric,
                                        chord_.ToMetricValue());
}

void UsbConnectionMonitor::OnEarconTimer() {
  // Needed because a docking change leaves the earcon timer running; undocking 200 ms after the
  // host connects is noticed only here.
  if (chord_.docking != DockingState::Docked ||
      chord_.audio != UsbAudioState::kHostConnected) {
    LOG(INFO) << "Suppressed the docking earcon, reason: the host is no "
                 "longer connected or docked.";
    return;
  }
  if (!audio_service_) {
    LOG(INFO) << "Suppressed the docking earcon, reason: invalid "
                 "|audio_service_|.";
    return;
  }
  LOG(INFO) << "Playing docking earcon.";
  // A failed Play() leaves the id empty, so later audio changes have nothing to stop.
  earcon_playback_id_ = audio_service_->Play(kEarconDocking);
  if (!earcon_playback_id_) {
    LOG(ERROR) << "Unable to play docking earcon, might because of amplifer "
                  "shutdown or missing sound resource.";
  }
}

void UsbConnectionMonitor::RecordDelay(const char* metric,
                                       base::TimeDelta delay) {
  // Delays are 64-bit but the metric takes 32 bits, so anything beyond about 24.8 days is held at
  // the limit instead of wrapping to a false value.
  const int64_t ms = std::clamp<int64_t>(
      delay.InMilliseconds(), std::numeric_limits<int32_t>::min(),
      std::numeric_limits<int32_t>::max());
  metrics_logger_->RecordEventWithValue(metric, static_cast<int32_t>(ms));
}

}  // namespace ondrel
