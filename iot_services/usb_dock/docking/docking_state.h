// Whether a tablet sits on the dock, as the docking manager publishes it.

#ifndef IOT_SERVICES_USB_DOCK_DOCKING_DOCKING_STATE_H_
#define IOT_SERVICES_USB_DOCK_DOCKING_DOCKING_STATE_H_

#include <cstdint>

namespace ondrel {

enum class DockingState : int32_t {
  // No tablet, or detection not started.
  Undocked = 0,
  // Tablet docked; USB and pogo power switched on.
  Docked = 1,
  // Tablet docked (or docking) while the pogo pins are over temperature;
  // USB and pogo power switched off.
  DockedWithoutCharging = 2,
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_DOCKING_DOCKING_STATE_H_
