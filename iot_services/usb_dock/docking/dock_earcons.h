// DockEarcons: the earcons the dock service decides itself. Once the
// service is up it decides the start-up earcon (only after a cold boot, with
// no tablet on the dock and the dock not yet paired); afterwards it turns
// the factory-reset button's progress into the countdown and reset-start
// earcons, stopping the countdown when the button is let go.

#ifndef IOT_SERVICES_USB_DOCK_DOCKING_DOCK_EARCONS_H_
#define IOT_SERVICES_USB_DOCK_DOCKING_DOCK_EARCONS_H_

#include <optional>

namespace ondrel {

class AudioServiceControl;
class DockingManagerInterface;
class SystemProperties;

class DockEarcons {
 public:
  // The boot loader's account of the last boot; only "cold_boot" (power
  // on) gets the start-up earcon.
  static constexpr char kRebootModeProperty[] = "ro.boot.reboot_mode";

  // |audio| is not owned and outlives this object.
  explicit DockEarcons(AudioServiceControl* audio);
  DockEarcons(const DockEarcons&) = delete;
  DockEarcons& operator=(const DockEarcons&) = delete;
  ~DockEarcons();

  // Checks, in order, the reboot mode, the hall sensor and the pairing
  // state; the first that applies suppresses the earcon. Neither pointer is
  // kept.
  void MaybePlayStartupEarcon(SystemProperties* properties,
                              DockingManagerInterface* docking_manager);

  // A state of the factory-reset service: 0 idle, 1 pre-countdown,
  // 2 countdown, 3 reset starting; other values are logged and ignored.
  void OnFdrEvent(int state);

 private:
  AudioServiceControl* const audio_;
  // The countdown earcon last started; kept after it is stopped.
  std::optional<int> fdr_earcon_play_id_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_DOCKING_DOCK_EARCONS_H_
