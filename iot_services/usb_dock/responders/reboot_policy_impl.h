// RebootPolicyImpl: the dock's reboot policy. It notes the times of
// docking, undocking, USB audio activity and the user's last activity on
// the tablet (status requests, type 1), and defers an OTA reboot by a
// random five to ten minutes, again and again, until all of them are older
// than the minimum idle time (two hours, or the device property
// "persist.dock.usb.min_idle_sec") and the tablet is not playing.
//
// Every interval is measured on the monotonic clock: the tablet sets the
// wall clock, and a jump of it must neither reboot a dock in use nor put
// an update off for ever. The wall clock only appears in log lines.
//
// The commands to the watchdog daemon each wait for its answer; they run
// on a pool sequence, and their outcome comes back to the policy's.

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_REBOOT_POLICY_IMPL_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_REBOOT_POLICY_IMPL_H_

#include <optional>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/clock.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "iot_services/usb_dock/audio/usb_audio_state.h"
#include "iot_services/usb_dock/docking/docking_state.h"
#include "iot_services/usb_dock/link/dock_proto.h"
#include "iot_services/usb_dock/responders/reboot_policy.h"
#include "service_base/observable.h"

namespace ondrel {

class MessageRouter;

class RebootPolicyImpl : public RebootPolicy {
 public:
  static constexpr char kMinIdleProperty[] = "persist.dock.usb.min_idle_sec";
  static constexpr base::TimeDelta kDefaultMinIdleTime = base::Seconds(7200);
  // How far a report of the user's last activity may go back.
  static constexpr base::TimeDelta kActivityTolerance = base::Seconds(5);

  // Must be made on |router|'s sequence (it is not owned); the observers
  // must belong to that sequence too.
  RebootPolicyImpl(MessageRouter* router, Observer<DockingState> docking,
                   Observer<UsbAudioState> audio);
  RebootPolicyImpl(const RebootPolicyImpl&) = delete;
  RebootPolicyImpl& operator=(const RebootPolicyImpl&) = delete;
  ~RebootPolicyImpl() override;

  // RebootPolicy:
  void RequestReboot(RebootSource source, bool foreground,
                     bool perform_fdr) override;
  void CancelRebootRequest(RebootSource source) override;
  void SetRebootHook(RebootHook hook) override;
  void SetRebootFailedCallback(RebootFailedCallback callback) override;

  // Zero when the dock has been idle long enough, else a random five to
  // ten minutes.
  base::TimeDelta GetRebootDelay();

  // Request type 1.
  void OnStatusRequest(dock_proto::DockRequest request);

  // The wall clock of the log lines; must outlive the policy.
  void SetClockForTesting(const base::Clock* clock) { clock_ = clock; }

 private:
  void HandleRebootRequest(RebootSource source, bool foreground,
                           bool perform_fdr);
  void RebootForOta(bool foreground, bool perform_fdr);
  // Checks what the reboot library can mark, then has the worker mark the
  // next boot and reboot.
  void RebootNow(RebootSource source, bool perform_fdr);
  enum class RebootTry { kRebooting, kFdrMarkNotTaken, kRebootNotTaken };
  // On the worker: the commands to the watchdog daemon, each waiting for
  // its answer.
  static RebootTry MarkAndReboot(RebootSource source, bool perform_fdr);
  void OnRebootTried(RebootSource source, RebootTry result);
  void OnDockingStateChanged();
  void OnAudioStateChanged();
  base::TimeDelta GetMinIdleTime() const;

  const base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  MessageRouter* const router_;
  RebootHook reboot_hook_;
  RebootFailedCallback reboot_failed_;
  Observer<DockingState> docking_observer_;
  Observer<UsbAudioState> audio_observer_;
  UsbAudioState last_audio_state_ = UsbAudioState::kNoSoundCard;
  // Monotonic; none: never since start.
  std::optional<base::TimeTicks> last_user_activity_;
  std::optional<base::TimeTicks> last_undock_;
  std::optional<base::TimeTicks> last_dock_;
  std::optional<base::TimeTicks> last_audio_change_;
  base::OneShotTimer reboot_timer_;
  // Runs the commands to the watchdog daemon.
  base::scoped_refptr<base::SequencedTaskRunner> worker_;
  const base::Clock* clock_;
  base::WeakPtrFactory<RebootPolicyImpl> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_REBOOT_POLICY_IMPL_H_
