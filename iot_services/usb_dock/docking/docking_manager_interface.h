// What the dock's other components use of the docking manager: simulated
// docking (debug commands), the pogo over-temperature input (power
// observer), the published docking state and the hall sensor query.

#ifndef IOT_SERVICES_USB_DOCK_DOCKING_DOCKING_MANAGER_INTERFACE_H_
#define IOT_SERVICES_USB_DOCK_DOCKING_DOCKING_MANAGER_INTERFACE_H_

#include "iot_services/usb_dock/docking/docking_state.h"
#include "service_base/observable.h"

namespace ondrel {

class DockingManagerInterface {
 public:
  // Any sequence: handled on the manager's sequence as a hall key-down
  // (true) or key-up (false).
  virtual void SimulateDocking(bool docked) = 0;
  // An observer registered on the calling sequence.
  virtual Observer<DockingState> ObserveDockingState() = 0;
  // Any sequence: the pogo pins are (true) or are no longer (false) too
  // hot to carry power.
  virtual void SetPogoOverTemp(bool over_temperature) = 0;
  // Whether the hall sensor reports a tablet now, read on the calling
  // thread.
  virtual bool IsHallSensorTriggered() = 0;
  virtual ~DockingManagerInterface() = default;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_DOCKING_DOCKING_MANAGER_INTERFACE_H_
