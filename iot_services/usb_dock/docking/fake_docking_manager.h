// FakeDockingManager: a DockingManagerInterface for tests of its users. It
// keeps each call as text ("SimulateDocking(true)", "SetPogoOverTemp(false)")
// and publishes the docking state the test sets.

#ifndef IOT_SERVICES_USB_DOCK_DOCKING_FAKE_DOCKING_MANAGER_H_
#define IOT_SERVICES_USB_DOCK_DOCKING_FAKE_DOCKING_MANAGER_H_

#include <string>
#include <vector>

#include "iot_services/usb_dock/docking/docking_manager_interface.h"

namespace ondrel {

class FakeDockingManager : public DockingManagerInterface {
 public:
  void SimulateDocking(bool docked) override {
    calls_.push_back(std::string("SimulateDocking(") +
                     (docked ? "true" : "false") + ")");
  }
  Observer<DockingState> ObserveDockingState() override {
    return docking_state_.Observe();
  }
  void SetPogoOverTemp(bool over_temperature) override {
    calls_.push_back(std::string("SetPogoOverTemp(") +
                     (over_temperature ? "true" : "false") + ")");
  }
  bool IsHallSensorTriggered() override { return hall_sensor_triggered; }

  void SetDockingState(DockingState state) { docking_state_.SetValue(state); }
  const std::vector<std::string>& calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }

  bool hall_sensor_triggered = false;

 private:
  std::vector<std::string> calls_;
  Observable<DockingState> docking_state_{DockingState::Undocked};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_DOCKING_FAKE_DOCKING_MANAGER_H_
