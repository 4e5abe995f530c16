#include "iot_services/usb_dock/responders/reboot_policy_impl.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "base/check.h"
#include "base/command_line.h"
#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/memory/ref_counted.h"
#include "base/rand_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/task/thread_pool.h"
#include "base/time/default_clock.h"
#include "iot_services/usb_dock/link/dock_response_builder.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "service_base/system_property.h"

namespace ondrel {
namespace {

constexpr RequestType kStatusType = 1;
constexpr int kMinDeferralMinutes = 5;
constexpr int kMaxDeferralMinutes = 10;
// Local times of day that count as late at night (shown in the log).
constexpr base::TimeDelta kLateNightStart = base::Hours(2);
constexpr base::TimeDelta kLateNightEnd = base::Hours(4);

// How long ago |when| was; "never" is infinitely long ago.
base::TimeDelta Since(const std::optional<base::TimeTicks>& when,
                      base::TimeTicks now) {
  return when ? now - *when : base::TimeDelta::Max();
}

// The tablet's count of seconds, saturating where a TimeDelta ends.
base::TimeDelta SecondsFromTablet(uint64_t seconds) {
  constexpr uint64_t kLargest = std::numeric_limits<int64_t>::max();
  return base::Seconds(static_cast<int64_t>(std::min(seconds, kLargest)));
}

base::TimeDelta SinceLocalMidnight(base::Time now) {
  base::Time::Exploded local;
  now.LocalExplode(&local);
  return base::Hours(local.hour) + base::Minutes(local.minute) +
         base::Seconds(local.second) + base::Milliseconds(local.millisecond);
}

base::scoped_refptr<base::SequencedTaskRunner> CreateWorker() {
  return base::ThreadPool::CreateSequencedTaskRunner(
      {base::MayBlock(),
       // A try waiting for the watchdog daemon does not hold up the exit.
       base::TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN});
}

}  // namespace

// Withdrawn or committed, whichever comes first. The worker commits before
// the first command that cannot be taken back; until then the policy may
// withdraw the try, and the worker, which looks before each command, stops
// and takes back the mark it took.
class RebootPolicyImpl::Try : public base::RefCountedThreadSafe<Try> {
 public:
  Try() = default;
  Try(const Try&) = delete;
  Try& operator=(const Try&) = delete;

  // The policy: true when the try sends nothing more that cannot be
  // taken back.
  bool Withdraw() { return Settle(kWithdrawn); }
  // The worker: true when the try may go past the point of no return.
  bool Commit() { return Settle(kCommitted); }
  bool withdrawn() const { return state_.load() == kWithdrawn; }

 private:
  friend class base::RefCountedThreadSafe<Try>;
  enum State { kOpen, kWithdrawn, kCommitted };
  ~Try() = default;

  bool Settle(State wanted) {
    State seen = kOpen;
    return state_.compare_exchange_strong(seen, wanted) || seen == wanted;
  }

  std::atomic<State> state_{kOpen};
};

RebootPolicyImpl::RebootPolicyImpl(MessageRouter* router,
                                   Observer<DockingState> docking,
                                   Observer<UsbAudioState> audio)
    : task_runner_(base::SequencedTaskRunner::GetCurrentDefault()),
      router_(router),
      docking_observer_(docking),
      audio_observer_(audio),
      clock_(base::DefaultClock::GetInstance()) {
  CHECK(router_->task_runner()->RunsTasksInCurrentSequence());
  router_->AddRequestCallback(
      base::BindRepeating(&RebootPolicyImpl::OnStatusRequest,
                          weak_factory_.GetWeakPtr()),
      kStatusType);
  // The state at start counts as a fresh change: an OTA waits the minimum
  // idle time after start unless it is in the foreground.
  OnDockingStateChanged();
  docking_observer_.SetChangeCallback(base::BindRepeating(
      &RebootPolicyImpl::OnDockingStateChanged, weak_factory_.GetWeakPtr()));
  OnAudioStateChanged();
  audio_observer_.SetChangeCallback(base::BindRepeating(
      &RebootPolicyImpl::OnAudioStateChanged, weak_factory_.GetWeakPtr()));
}

RebootPolicyImpl::~RebootPolicyImpl() = default;

void RebootPolicyImpl::RequestReboot(RebootSource source, bool foreground,
                                     bool perform_fdr) {
  task_runner_->PostTask(
      base::Location("RequestReboot"),
      base::BindOnce(&RebootPolicyImpl::HandleRebootRequest,
                     weak_factory_.GetWeakPtr(), source, foreground,
                     perform_fdr, ota_cancellations_.load()));
}

bool RebootPolicyImpl::CancelRebootRequest(RebootSource source) {
  // The answer tells the tablet whether its halt took effect: it cannot
  // wait for a posted task.
  CHECK(task_runner_->RunsTasksInCurrentSequence());
  // Requests made before this one and not yet handled go too.
  ++ota_cancellations_;
  reboot_timer_.Stop();
  return WithdrawOtaTry();
}

bool RebootPolicyImpl::WithdrawOtaTry() {
  if (!ota_try_) return true;
  if (!ota_try_->Withdraw()) return false;
  // Its outcome, when it comes, belongs to no request.
  ota_try_ = nullptr;
  return true;
}

void RebootPolicyImpl::SetRebootHook(RebootHook hook) {
  reboot_hook_ = std::move(hook);
}

void RebootPolicyImpl::SetRebootFailedCallback(RebootFailedCallback callback) {
  reboot_failed_ = std::move(callback);
}

void RebootPolicyImpl::OnDockingStateChanged() {
  const base::TimeTicks now = base::TimeTicks::Now();
  if (docking_observer_.ReadValue() == DockingState::Undocked) {
    last_undock_ = now;
  } else {
    last_dock_ = now;
  }
}

void RebootPolicyImpl::OnAudioStateChanged() {
  const UsbAudioState state = audio_observer_.ReadValue();
  const auto active = [](UsbAudioState s) {
    return s == UsbAudioState::kHostConnected ||
           s == UsbAudioState::kHostPlaying;
  };
  // Changes between no sound card and a configured one are no activity.
  if (active(state) || active(last_audio_state_)) {
    last_audio_change_ = base::TimeTicks::Now();
  }
  last_audio_state_ = state;
}

void RebootPolicyImpl::OnStatusRequest(dock_proto::DockRequest request) {
  const base::TimeDelta ago =
      SecondsFromTablet(request.status_request().seconds_since_activity());
  const base::TimeTicks reported = base::TimeTicks::Now() - ago;
  if (!last_user_activity_ ||
      reported + kActivityTolerance >= *last_user_activity_) {
    last_user_activity_ = reported;
  } else {
    LOG(WARNING) << "time_of_last_activity is in the past: "
                 << clock_->Now() - ago;
  }
  router_->SendResponse(
      CreateDockResponse(request, dock_proto::REQUEST_SUCCESS),
      base::DoNothing());
}

void RebootPolicyImpl::HandleRebootRequest(RebootSource source,
                                           bool foreground, bool perform_fdr,
                                           uint64_t cancellations) {
  if (source == RebootUtil::kOta) {
    if (cancellations != ota_cancellations_.load()) {
      LOG(INFO) << "OTA reboot request withdrawn before it was handled.";
      return;
    }
    reboot_timer_.Stop();
    RebootForOta(foreground, perform_fdr);
  } else if (source == RebootUtil::kThermal) {
    RebootNow(RebootUtil::kThermal, /*perform_fdr=*/false);
  }
}

void RebootPolicyImpl::RebootForOta(bool foreground, bool perform_fdr) {
  const base::TimeDelta delay = GetRebootDelay();
  if (foreground || delay.is_zero()) {
    RebootNow(RebootUtil::kOta, perform_fdr);
    return;
  }
  LOG(INFO) << "deferring reboot by: " << delay
            << ", to: " << clock_->Now() + delay;
  reboot_timer_.Start(base::Location("RebootOTA"), delay,
                      base::BindOnce(&RebootPolicyImpl::RebootForOta,
                                     weak_factory_.GetWeakPtr(), foreground,
                                     perform_fdr));
}

base::TimeDelta RebootPolicyImpl::GetMinIdleTime() const {
  int64_t seconds = 0;
  if (!base::StringToInt64(GetSystemProperty(kMinIdleProperty), &seconds)) {
    return kDefaultMinIdleTime;
  }
  if (seconds < 0) {
    LOG(WARNING) << kMinIdleProperty << " is negative (" << seconds
                 << "); using 0.";
    return base::TimeDelta();
  }
  return base::Seconds(seconds);
}

base::TimeDelta RebootPolicyImpl::GetRebootDelay() {
  const base::TimeDelta min_idle = GetMinIdleTime();
  base::TimeDelta delay =
      base::Minutes(base::RandInt(kMinDeferralMinutes, kMaxDeferralMinutes));
  const base::TimeTicks now = base::TimeTicks::Now();
  const base::TimeDelta since_undock = Since(last_undock_, now);
  const base::TimeDelta since_dock = Since(last_dock_, now);
  const base::TimeDelta since_audio_change = Since(last_audio_change_, now);
  const base::TimeDelta since_user_activity = Since(last_user_activity_, now);
  if (since_undock > min_idle && since_dock > min_idle &&
      since_audio_change > min_idle && since_user_activity > min_idle &&
      last_audio_state_ != UsbAudioState::kHostPlaying) {
    delay = base::TimeDelta();
  }
  const base::Time wall_now = clock_->Now();
  const base::TimeDelta local_time = SinceLocalMidnight(wall_now);
  const bool late_at_night =
      local_time >= kLateNightStart && local_time <= kLateNightEnd;
  LOG(INFO) << "GetRebootDelay():"
            << " reboot_delay='" << delay << "'"
            << ", wall_now='" << wall_now << "'"
            << ", is_late_at_night='" << late_at_night << "'"
            << ", local_time_delta='" << local_time << "'"
            << ", time_since_undock='" << since_undock << "'"
            << ", time_since_dock='" << since_dock << "'"
            << ", time_since_audio_change='" << since_audio_change << "'"
            << ", time_since_user_activity='" << since_user_activity << "'"
            << ", kMinIdleTime='" << kDefaultMinIdleTime << "'"
            << ", min_idle_time='" << min_idle << "'";
  return delay;
}

void RebootPolicyImpl::RebootNow(RebootSource source, bool perform_fdr) {
  const bool hooked = source != RebootUtil::kThermal;
  if (hooked && !(reboot_hook_ && reboot_hook_.Run(source, perform_fdr))) {
    LOG(INFO) << "Reboot cancelled by callback hook.";
    return;
  }
  RebootUtil::Initialize(base::CommandLine::ForCurrentProcess()->argv());
  // What the library cannot mark is found out before anything is marked:
  // a mark left behind by a reboot that then does not happen would act on
  // a later, unrelated boot.
  if (perform_fdr && !RebootUtil::IsFdrForNextRebootSupported()) {
    // A reboot without the wipe would keep the user's data though a
    // reset was asked for.
    LOG(ERROR) << "Reboot FDR was requested but is not supported.";
    if (hooked && reboot_failed_) reboot_failed_.Run(source);
    return;
  }
  const bool ota = source == RebootUtil::kOta;
  if (ota && !RebootUtil::IsOtaForNextRebootSupported()) {
    LOG(ERROR) << "Reboot for OTA was requested but is not supported.";
    if (reboot_failed_) reboot_failed_.Run(source);
    return;
  }
  // Each command may wait for the watchdog daemon's answer: that happens
  // on a worker, so that the tablet's requests are answered meanwhile.
  // Made at the first reboot: most policies never reboot.
  base::scoped_refptr<base::SequencedTaskRunner>* worker = &thermal_worker_;
  auto attempt = base::MakeRefCounted<Try>();
  if (ota) {
    // This request replaces the try under way. One that can no longer be
    // withdrawn reboots, or fails before this one starts.
    WithdrawOtaTry();
    ota_try_ = attempt;
    worker = &ota_worker_;
  } else if (ota_try_ && ota_try_->Withdraw()) {
    // A thermal emergency does not wait for an OTA's marks. The OTA
    // reboot will not happen: whoever let it go ahead is told now, before
    // the thermal reboot can come.
    LOG(INFO) << "Reboot due to " << static_cast<unsigned>(source)
              << " goes first; the OTA reboot under way is withdrawn.";
    ota_try_ = nullptr;
    if (reboot_failed_) reboot_failed_.Run(RebootUtil::kOta);
  }
  if (!*worker) *worker = CreateWorker();
  (*worker)->PostTaskAndReplyWithResult(
      FROM_HERE,
      base::BindOnce(&RebootPolicyImpl::MarkAndReboot, attempt, source,
                     perform_fdr),
      base::BindOnce(&RebootPolicyImpl::OnRebootTried,
                     weak_factory_.GetWeakPtr(), attempt, source));
}

// static
RebootPolicyImpl::TryResult RebootPolicyImpl::MarkAndReboot(
    base::scoped_refptr<Try> attempt, RebootSource source, bool perform_fdr) {
  const bool ota = source == RebootUtil::kOta;
  const auto take_back_ota_mark = [ota] {
    if (ota && RebootUtil::IsClearOtaForNextRebootSupported()) {
      RebootUtil::ClearOtaForNextReboot();
    }
  };
  // The OTA mark goes first: it alone can be taken back, so that a try
  // withdrawn or failed before the reset mark leaves nothing behind. The
  // reset mark cannot: once it is sent, the try goes through.
  if (ota) {
    if (attempt->withdrawn()) return TryResult::kWithdrawn;
    if (!RebootUtil::MarkOtaForNextReboot()) {
      // Rebooting without it would lose the update. The daemon may have
      // taken it without answering.
      take_back_ota_mark();
      return TryResult::kOtaMarkNotTaken;
    }
  }
  if (!attempt->Commit()) {
    take_back_ota_mark();
    return TryResult::kWithdrawn;
  }
  if (perform_fdr && !RebootUtil::MarkFdrForNextReboot()) {
    take_back_ota_mark();
    return TryResult::kFdrMarkNotTaken;
  }
  LOG(INFO) << "Reboot due to " << static_cast<unsigned>(source);
  if (RebootUtil::RebootNow(source)) return TryResult::kRebooting;
  take_back_ota_mark();
  return TryResult::kRebootNotTaken;
}

void RebootPolicyImpl::OnRebootTried(base::scoped_refptr<Try> attempt,
                                     RebootSource source, TryResult result) {
  const unsigned number = static_cast<unsigned>(source);
  // Only the try of the latest OTA request speaks for it: the outcome of
  // one withdrawn or replaced must not undo what a newer request set up.
  const bool tells = source == RebootUtil::kOta && attempt == ota_try_;
  if (tells) ota_try_ = nullptr;
  switch (result) {
    case TryResult::kRebooting:
      return;
    case TryResult::kWithdrawn:
      LOG(INFO) << "Reboot due to " << number
                << " was withdrawn before it went ahead.";
      return;
    case TryResult::kOtaMarkNotTaken:
      LOG(ERROR) << "Reboot due to " << number
                 << " did not happen: the watchdog daemon did not take the "
                    "OTA mark.";
      break;
    case TryResult::kFdrMarkNotTaken:
      // The tablet asked for a wipe with this reboot: rebooting without the
      // mark would keep the user's data. The OTA mark was taken back.
      LOG(ERROR) << "Reboot due to " << number
                 << " did not happen: the watchdog daemon did not take the "
                    "factory reset mark.";
      break;
    case TryResult::kRebootNotTaken:
      // Still running: whoever let the reboot go ahead must know it did not
      // happen, or an OTA package would be taken as applied.
      LOG(ERROR) << "Reboot due to " << number
                 << " did not happen: the watchdog daemon did not take it.";
      break;
  }
  if (tells && reboot_failed_) reboot_failed_.Run(source);
}

}  // namespace ondrel
