/*
 * Drives the button state machine from a one-shot timer: PollButton reads the delegate, SetState
 * moves the state and tells the observers, and ScheduleButtonPoll arms the next poll while the
 * state is one that polls. Client requests take a separate path through PerformFdr, which stops
 * the timer, asks the delegate directly and leaves the button state alone. Both paths share
 * poll_timer_ and next_poll_time_, so a failed request can pick up polling where it interrupted
 * it.
 */
#include "iot_services/fdr/fdr_service.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"

namespace ondrel {
namespace {

using iot::fdr::mojom::FdrObserver;
using iot::fdr::mojom::FdrState;
using ButtonState = FdrService::ButtonState;

constexpr char kBusyRefName[] = "fdr_service";

// kWatching and kStopped look alike to observers, so ending polling with the button up tells them
// nothing new.
FdrState ToFdrState(ButtonState state) {
  switch (state) {
    case ButtonState::kPreCountdown:
      return FdrState::kPreCountdown;
    case ButtonState::kCountdown:
      return FdrState::kCountdown;
    case ButtonState::kCommitted:
      return FdrState::kResetStarting;
    case ButtonState::kWatching:
    case ButtonState::kStopped:
      break;
  }
  return FdrState::kIdle;
}

}  // namespace

FdrService::FdrService(ExternalConnector* connector, Delegate* delegate,
                       FdrConfig config)
    : connector_(connector), delegate_(delegate), config_(std::move(config)) {
  // ScheduleButtonPoll divides by the interval, and the grid must move forward.
  CHECK(config_.poll_interval.is_positive());
  CHECK(config_.busy_refs);
  bundle()->AddInterface<iot::fdr::mojom::FdrService>(base::BindRepeating(
      &FdrService::BindReceiver, base::Unretained(this)));
  broker_reset_subscription_ = connector_->AddConnectionErrorCallback(
      base::BindRepeating(&FdrService::OnBrokerReset, base::Unretained(this)));
  Register();
  next_poll_time_ = base::TimeTicks::Now();
  // A delay of zero still goes through the task loop, so PollButton cannot run inside this
  // constructor. The timer is a member and is cancelled with the service, which keeps the
  // unretained pointer valid.
  poll_timer_.Start(FROM_HERE_WITH_EXPLICIT_FUNCTION("ScheduleButtonPoll"),
                    base::TimeDelta(),
                    base::BindOnce(&FdrService::PollButton,
                                   base::Unretained(this)));
}

FdrService::~FdrService() = default;

void FdrService::BindReceiver(
    mojo::PendingReceiver<iot::fdr::mojom::FdrService> receiver) {
  receivers_.Add(this, std::move(receiver));
}

void FdrService::Register() {
  connector_->RegisterService(kFdrServiceName, this);
}

void FdrService::OnBrokerReset() {
  LOG(INFO) << "Mojo broker connection reset.";
  Register();
}

void FdrService::AddObserver(mojo::PendingRemote<FdrObserver> observer) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  const std::optional<mojo::RemoteSetElementId> id =
      observers_.Add(receivers_.current_maker(), std::move(observer));
  // No id means the observer was refused. A kept one is told the state here because
  // NotifyObservers reports changes only.
  if (id) observers_.Get(*id)->OnFdrStateChanged(ToFdrState(state_));
}

void FdrService::PerformFdr() {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  LOG(INFO) << "Performing requested FDR...";
  // Stopped first, and left stopped on success, so that no poll asks for a second reset.
  poll_timer_.Stop();
  if (!delegate_->PerformFdr()) {
    LOG(ERROR) << "Requested FDR could not be started";
    if (IsPolling())
      ResumeButtonPoll();
    return;
  }
  // The new reference is taken before the old one goes.
  auto busy_ref =
      std::make_unique<ScopedBusyRef>(config_.busy_refs, kBusyRefName);
  busy_ref_ = std::move(busy_ref);
}

void FdrService::PollButton() {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  const bool pressed = delegate_->IsButtonPressed();
  // The poll that enters a state is not counted in it. With 1 pre-countdown and 3 countdown
  // periods and the button held from the start, poll 1 enters kPreCountdown, poll 2 kCountdown,
  // and poll 5 commits.
  switch (state_) {
    case ButtonState::kCountdown:
      if (!pressed) {
        OnButtonReleased();
      } else if (++count_ == config_.countdown_poll_periods) {
        LOG(INFO) << "Starting button FDR";
        SetState(ButtonState::kCommitted);
      }
      break;
    case ButtonState::kPreCountdown:
      if (!pressed) {
        OnButtonReleased();
      } else if (++count_ == config_.pre_countdown_poll_periods) {
        LOG(INFO) << "Button held, start countdown";
        SetState(ButtonState::kCountdown);
      }
      break;
    case ButtonState::kWatching:
      if (pressed) {
        LOG(INFO) << "Button held, start pre-countdown";
        SetState(ButtonState::kPreCountdown);
      } else if (!config_.daemon_mode) {
        LOG(INFO) << "Button not held, stop polling";
        SetState(ButtonState::kStopped);
      }
      break;
    case ButtonState::kStopped:
    case ButtonState::kCommitted:
      break;
  }
  if (IsPolling())
    ScheduleButtonPoll();
}

void FdrService::OnButtonReleased() {
  if (config_.daemon_mode) {
    LOG(INFO) << "Button released, return to watching";
    SetState(ButtonState::kWatching);
  } else {
    LOG(INFO) << "Button released, stop polling";
    SetState(ButtonState::kStopped);
  }
}

// The checks run in stage order so that a period of 0 falls through within one call: with both
// periods 0, kPreCountdown becomes kCommitted at once. PollButton increments before it compares,
// so a count starting at 0 would not match a period of 0.
void FdrService::SetState(ButtonState state) {
  if (state == ButtonState::kPreCountdown) {
    if (config_.pre_countdown_poll_periods != 0) {
      count_ = 0;
    } else {
      LOG(INFO) << "Pre countdown poll length is 0, skipping to countdown";
      state = ButtonState::kCountdown;
    }
  }
  if (state == ButtonState::kCountdown) {
    if (config_.countdown_poll_periods != 0) {
      count_ = 0;
    } else {
      LOG(INFO) << "Countdown poll length is 0, skipping to committed";
      state = ButtonState::kCommitted;
    }
  }
  if (state == ButtonState::kCommitted)
    state = CommitReset();
  NotifyObservers(ToFdrState(state));
  state_ = state;
}

ButtonState FdrService::CommitReset() {
  NotifyObservers(FdrState::kResetStarting);
  if (delegate_->PerformFdr())
    return ButtonState::kCommitted;
  LOG(ERROR) << "Button FDR could not be started, return to watching";
  count_ = 0;
  return ButtonState::kWatching;
}

// Repeats are dropped: once CommitReset has sent kResetStarting, SetState's own call with the same
// state sends nothing.
void FdrService::NotifyObservers(FdrState state) {
  if (state == last_observer_state_)
    return;
  for (mojo::Remote<FdrObserver>& observer : observers_)
    observer->OnFdrStateChanged(state);
  last_observer_state_ = state;
}

// With a 100 ms interval and a grid point at 200 ms, a poll at 230 ms gives ceil(0.3 + 0.5) = 1
// step, to 300 ms; one at 270 ms gives ceil(0.7 + 0.5) = 2, to 400 ms. Steps start from the grid,
// so lateness does not add up.
void FdrService::ScheduleButtonPoll() {
  const base::TimeTicks now = base::TimeTicks::Now();
  const base::TimeDelta elapsed = now - next_poll_time_;
  // The next grid point at least half an interval away.
  const double steps = std::ceil(elapsed / config_.poll_interval + 0.5);
  // Converting a double beyond the int64_t range is undefined, hence the cap.
  const int64_t k =
      steps >= static_cast<double>(std::numeric_limits<int64_t>::max())
          ? std::numeric_limits<int64_t>::max()
          : static_cast<int64_t>(steps);
  next_poll_time_ += config_.poll_interval * k;
  poll_timer_.Start(FROM_HERE_WITH_EXPLICIT_FUNCTION("ScheduleButtonPoll"),
                    next_poll_time_ - now,
                    base::BindOnce(&FdrService::PollButton,
                                   base::Unretained(this)));
}

// Keeps the grid point instead of computing a new one: 30 ms before it, with a 100 ms interval,
// ScheduleButtonPoll would get ceil(-0.3 + 0.5) = 1 and skip that poll.
void FdrService::ResumeButtonPoll() {
  const base::TimeTicks now = base::TimeTicks::Now();
  poll_timer_.Start(FROM_HERE_WITH_EXPLICIT_FUNCTION("ScheduleButtonPoll"),
                    std::max(next_poll_time_ - now, base::TimeDelta()),
                    base::BindOnce(&FdrService::PollButton,
                                   base::Unretained(this)));
}

bool FdrService::IsPolling() const {
  return state_ != ButtonState::kStopped && state_ != ButtonState::kCommitted;
}

}  // namespace ondrel
