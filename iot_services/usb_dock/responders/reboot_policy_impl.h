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
// on pool sequences, and their outcome comes back to the policy's. An OTA
// try can be withdrawn until its first command that cannot be: the mark
// of a factory reset (the daemon has no command to clear it) or "reboot
// now". A thermal reboot never waits behind an OTA try: it withdraws one
// it can and runs on a sequence of its own.

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_REBOOT_POLICY_IMPL_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_REBOOT_POLICY_IMPL_H_

#include <atomic>
#include <cstdint>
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
  bool CancelRebootRequest(RebootSource source) override;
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
  // One try at marking the next boot and rebooting, shared by the policy
  // and the worker that makes it.
  class Try;
  enum class TryResult {
    kRebooting,
    kWithdrawn,
    kOtaMarkNotTaken,
    kFdrMarkNotTaken,
    kRebootNotTaken,
  };

  // |cancellations| is the count of OTA cancellations when the request was
  // made: an OTA request cancelled before it is handled is dropped.
  void HandleRebootRequest(RebootSource source, bool foreground,
                           bool perform_fdr, uint64_t cancellations);
  void RebootForOta(bool foreground, bool perform_fdr);
  // Checks what the reboot library can mark, then has a worker mark the
  // next boot and reboot.
  void RebootNow(RebootSource source, bool perform_fdr);
  // Withdraws the OTA try under way, if it still can be. True when none
  // is left under way.
  bool WithdrawOtaTry();
  // On a worker: the commands to the watchdog daemon, each waiting for its
  // answer, checking before each one whether the try was withdrawn.
  static TryResult MarkAndReboot(base::scoped_refptr<Try> attempt,
                                 RebootSource source, bool perform_fdr);
  void OnRebootTried(base::scoped_refptr<Try> attempt, RebootSource source,
                     TryResult result);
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
  // Counts CancelRebootRequest calls; read by RequestReboot on any sequence.
  std::atomic<uint64_t> ota_cancellations_{0};
  // The OTA try whose outcome the policy waits for; none when no try is
  // under way or it was withdrawn or replaced.
  base::scoped_refptr<Try> ota_try_;
  // Run the commands to the watchdog daemon: the OTA tries one after
  // another (a withdrawn try takes its mark back before the next one
  // marks), the thermal ones apart from them.
  base::scoped_refptr<base::SequencedTaskRunner> ota_worker_;
  base::scoped_refptr<base::SequencedTaskRunner> thermal_worker_;
  const base::Clock* clock_;
  base::WeakPtrFactory<RebootPolicyImpl> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_REBOOT_POLICY_IMPL_H_
