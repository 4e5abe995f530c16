// DockingManager: decides whether a tablet sits on the dock.
//
// It watches the input device on which the dock's hall sensors and the USB
// protection IC's fault line appear as key events, debounces docking (the
// hall key must stay down for 80 ms), lets pogo over-temperature override
// docking, drives the three GPIO value files (USB multiplexer select, pogo
// USB enable, pogo power enable) on each settled change, and publishes the
// result as an Observable<DockingState>.
//
// The device paths and key codes come from the switches "input-event-path",
// "pogo-power-en-path", "usb-select-path", "pogo-usb-en-path",
// "hall-sensor-default-key-code" and "usb-protection-ic-fault-key-code";
// when one is missing or a device does not open, detection is disabled and
// the published state stays Undocked.
//
// Everything but the two queries runs on the constructing sequence.

#ifndef IOT_SERVICES_USB_DOCK_DOCKING_DOCKING_MANAGER_H_
#define IOT_SERVICES_USB_DOCK_DOCKING_DOCKING_MANAGER_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "base/files/file.h"
#include "base/files/file_descriptor_watcher_posix.h"
#include "base/files/scoped_file.h"
#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "iot_services/usb_dock/docking/docking_manager_interface.h"
#include "iot_services/usb_dock/docking/docking_state.h"
#include "service_base/observable.h"

namespace ondrel {

class MetricsLogger;

class DockingManager : public DockingManagerInterface {
 public:
  enum class FsmState : int32_t {
    Undocked = 0,
    DockPending = 1,
    Docked = 2,
    DockedPogoOT = 3,
    UndockedPogoOT = 4,
  };

  enum class FsmEvent : int32_t {
    InputDownEvent = 0,
    DockDelayTimerExpiredEvent = 1,
    InputUpEvent = 2,
    PogoOverTempEvent = 3,
    PogoNormalTempEvent = 4,
  };

  // The device's key-state bitmap: one bit per key code, 768 keys.
  using KeyStateBitmap = std::array<uint8_t, 96>;
  // Reads the key states of the input device |fd|; false on failure.
  using KeyStateReader =
      base::RepeatingCallback<bool(int fd, KeyStateBitmap* keys)>;

  static constexpr base::TimeDelta kDockDelay =
      base::TimeDelta::FromMilliseconds(80);
  static constexpr base::TimeDelta kHallCheckDelay =
      base::TimeDelta::FromMilliseconds(500);
  // The two hall sensors whose states the hall-sensor check compares.
  static constexpr uint32_t kHallSensorKeyCodeR = 19;
  static constexpr uint32_t kHallSensorKeyCodeL = 38;

  // Reads the switches and opens the devices. |metrics_logger| is not owned
  // and outlives the manager.
  explicit DockingManager(MetricsLogger* metrics_logger);
  // With another key-state reader than the device's EVIOCGKEY request.
  DockingManager(MetricsLogger* metrics_logger, KeyStateReader key_reader);
  DockingManager(const DockingManager&) = delete;
  DockingManager& operator=(const DockingManager&) = delete;
  ~DockingManager() override;

  // Any sequence; called once.
  void Start();

  // DockingManagerInterface:
  void SimulateDocking(bool docked) override;
  Observer<DockingState> ObserveDockingState() override;
  void SetPogoOverTemp(bool over_temperature) override;
  bool IsHallSensorTriggered() override;

  // "FsmState::Undocked" and so on.
  static const char* FsmStateName(FsmState state);
  static const char* FsmEventName(FsmEvent event);

  FsmState fsm_state_for_testing() const { return fsm_state_; }
  bool detection_enabled_for_testing() const {
    return input_event_fd_.is_valid();
  }

 private:
  struct Transition;
  static const Transition kTransitions[];

  // Reads the switches and opens the devices; on any failure logs why and
  // leaves detection disabled.
  void Initialize();
  void OnStart();
  void OnInputEvent();
  // Ends detection for the life of the process: the device and both timers
  // stop; the state and the published value stay. From then on no event
  // starts, settles or resumes a docking (a docking still settling stays
  // ended); over-temperature still switches the power off, and undocking
  // still works.
  void StopDetection();
  void CheckHallSensors();
  bool IsKeyPressed(uint32_t key_code);
  void HandleEvent(FsmEvent event);
  void PostEvent(const char* location, FsmEvent event);

  // Transition actions.
  void RestartDockDelayTimer();
  void OnDocked();
  void OnUndocked();
  void OnDockedWithoutCharging();
  void WriteGpios(char value);
  // Whether the value last published is Docked or DockedWithoutCharging.
  bool PublishedStateIsDocked() const;

  std::string input_event_filepath_;
  std::string pogo_power_en_filepath_;
  std::string usb_mux_select_filepath_;
  std::string pogo_usb_en_filepath_;
  // Invalid while detection is disabled.
  base::ScopedFD input_event_fd_;
  base::File pogo_power_en_file_;
  base::File usb_mux_select_file_;
  base::File pogo_usb_en_file_;
  FsmState fsm_state_ = FsmState::Undocked;
  Observable<DockingState> docking_state_{DockingState::Undocked};
  MetricsLogger* const metrics_logger_;
  const KeyStateReader key_reader_;
  const base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> input_watch_;
  // Both exist from OnStart on; until then (and for good when detection is
  // disabled) events are ignored. Timer tasks are bound unretained: the
  // timers die with the manager.
  std::unique_ptr<base::OneShotTimer> dock_delay_timer_;
  std::unique_ptr<base::OneShotTimer> hall_check_timer_;
  uint32_t hall_key_code_ = 0;
  uint32_t fault_key_code_ = 0;
  // Set when a read failure ended detection.
  bool detection_ended_ = false;
  base::WeakPtrFactory<DockingManager> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_DOCKING_DOCKING_MANAGER_H_
