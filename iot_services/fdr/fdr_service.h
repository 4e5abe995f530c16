// The factory-reset service, registered with the broker as "fdr".
//
// It polls the factory-reset button on a fixed grid. A press held through
// the pre-countdown and the countdown (counted in polls) hands the reset to
// the delegate, which marks the next boot for a factory reset and reboots.
// Observers (FdrObserver) follow the progress: kPreCountdown, kCountdown,
// kResetStarting (told before the reboot is asked for; it stays once the
// reset is under way), or kIdle when the button is let go. Each holds a
// descriptor, so they are bounded per process (the one that made the
// connection they came through, however many it opens) and in all
// (kObserverLimits, mojo::BoundedRemoteSet); one goes when its pipe closes.
//
// Without daemon mode the button is only watched around start: up at the
// first poll, or let go during a countdown, ends polling.
//
// PerformFdr may be asked by any client of the broker: the broker socket's
// mode (owner and group only) is the only barrier, by design.

#ifndef IOT_SERVICES_FDR_FDR_SERVICE_H_
#define IOT_SERVICES_FDR_FDR_SERVICE_H_

#include <cstdint>
#include <memory>

#include "base/callback_list.h"
#include "base/sequence_checker.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/public/cpp/external_service.h"
#include "iot_services/fdr/busy_refs_tracker.h"
#include "iot_services/fdr/fdr_config.h"
#include "iot_services/fdr/mojom/fdr.mojom.h"
#include "mojo/public/cpp/bindings/bounded_remote_set.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/pending_remote.h"
#include "mojo/public/cpp/bindings/receiver_set.h"

namespace ondrel {

inline constexpr char kFdrServiceName[] = "fdr";

class FdrService : public ExternalService,
                   public iot::fdr::mojom::FdrService {
 public:
  // The process object: it owns the button and does the reset. It outlives
  // the service.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual bool IsButtonPressed() = 0;
    // Marks the next boot for a factory reset and reboots; once the mark
    // has gone out the delegate sees the reboot through. False when the
    // next boot cannot be marked (nothing is under way; the device keeps
    // running as it was).
    virtual bool PerformFdr() = 0;
  };

  // Observers kept: at most 4 added by one process, 16 in all.
  static constexpr base::PeerQuota::Limits kObserverLimits{.per_peer = 4,
                                                           .in_all = 16};

  enum class ButtonState {
    kWatching,      // Polling, button up.
    kPreCountdown,  // Held, counting pre-countdown polls.
    kCountdown,     // Held, counting countdown polls.
    kStopped,       // Polling ended without a reset.
    kCommitted,     // Reset handed to the delegate.
  };

  // Registers "fdr" (again after every broker reset). The first poll is
  // posted, so the delegate is asked nothing before its owner is complete.
  // |config.poll_interval| must be positive.
  FdrService(ExternalConnector* connector, Delegate* delegate,
             FdrConfig config);
  FdrService(const FdrService&) = delete;
  FdrService& operator=(const FdrService&) = delete;
  ~FdrService() override;

  // iot::fdr::mojom::FdrService:
  void AddObserver(
      mojo::PendingRemote<iot::fdr::mojom::FdrObserver> observer) override;
  // Ends polling and asks the delegate for the reset, holding the busy
  // reference "fdr_service" once it is under way. A reset that could not
  // be started is logged and polling goes on from the grid point it was
  // waiting for.
  void PerformFdr() override;

  ButtonState button_state() const { return state_; }

 private:
  void BindReceiver(
      mojo::PendingReceiver<iot::fdr::mojom::FdrService> receiver);
  void Register();
  void OnBrokerReset();

  void PollButton();
  void OnButtonReleased();
  void SetState(ButtonState state);
  // Tells the observers that the reset starts, then hands it to the
  // delegate: the state it leads to.
  ButtonState CommitReset();
  void NotifyObservers(iot::fdr::mojom::FdrState state);
  void ScheduleButtonPoll();
  // Polls at the grid point polling was waiting for (at once when it has
  // passed).
  void ResumeButtonPoll();
  bool IsPolling() const;

  ExternalConnector* const connector_;
  base::CallbackListSubscription broker_reset_subscription_;
  mojo::ReceiverSet<iot::fdr::mojom::FdrService> receivers_;
  mojo::BoundedRemoteSet<iot::fdr::mojom::FdrObserver> observers_{
      "factory-reset observer", kObserverLimits};
  Delegate* const delegate_;
  const FdrConfig config_;
  ButtonState state_ = ButtonState::kWatching;
  iot::fdr::mojom::FdrState last_observer_state_ =
      iot::fdr::mojom::FdrState::kIdle;
  int32_t count_ = 0;
  // The poll grid's next point.
  base::TimeTicks next_poll_time_;
  base::OneShotTimer poll_timer_;
  std::unique_ptr<ScopedBusyRef> busy_ref_;

  SEQUENCE_CHECKER(sequence_checker_);
};

}  // namespace ondrel

#endif  // IOT_SERVICES_FDR_FDR_SERVICE_H_
