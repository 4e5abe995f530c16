// The power manager: the configured state machines over their inputs, and
// the mode map that turns their states into the published power mode. It
// reports to its delegate (the power service) the mode and its reason, the
// approaching-shutdown flag (any machine's condition holds) and the
// readings of the inputs "battery" and "pogo"; it logs all float readings
// at each mode update and, optionally, periodically.
//
// Configuration faults are logged and leave the faulty piece inert: the
// manager never stops the service. Decisions of our own:
// - without a mode map no mode is ever reported (ERROR when built);
// - a mode-map condition naming a machine that does not exist is false,
//   with an ERROR the first time;
// - a thermal log interval of zero or less logs an ERROR and gives no
//   periodic log.
//
// The delegate is called synchronously, also from the constructor (the
// initial mode) and while machines are being built (a "battery" or "pogo"
// reading taken at once): it must not rely on holding the manager yet.

#ifndef IOT_SERVICES_POWER_POWER_MANAGER_H_
#define IOT_SERVICES_POWER_POWER_MANAGER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/containers/flat_map.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "iot_services/power/power_state_machine.h"
#include "protos/power_manager_config.pb.h"

namespace ondrel {

class ExternalConnector;

class PowerManager {
 public:
  // Configuration codes: the mode (0, 1, 10, 11, 12, 20, 21) and the
  // reason (0 to 3).
  using Mode = std::pair<int32_t, int32_t>;

  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void OnModeTransition(const Mode& mode) = 0;
    virtual void OnApproachingShutdownChanged(bool approaching_shutdown) = 0;
    // Each new reading of the input "battery".
    virtual void OnBatteryTemperature(float temperature) = 0;
    // Each new reading of the input "pogo".
    virtual void OnShortCircuitTemperature(float temperature) = 0;
  };

  // |delegate| and |connector| outlive the manager. |build_type| 0 (no
  // release channel) logs the configuration's description.
  PowerManager(const iot::power::config::PowerManagerConfig& config,
               Delegate* delegate, ExternalConnector* connector, int build_type,
               std::optional<base::TimeDelta> thermal_log_interval);
  PowerManager(const PowerManager&) = delete;
  PowerManager& operator=(const PowerManager&) = delete;
  ~PowerManager();

  // Overrides of one input of one machine, for the debug commands; no
  // value takes the override away. False, with an ERROR, for an unknown
  // machine or input.
  bool MockFloatInput(const std::string& machine, const std::string& input,
                      std::optional<float> value);
  bool MockBoolInput(const std::string& machine, const std::string& input,
                     std::optional<bool> value);

  // Every machine's float readings by input name; of two machines with the
  // same input, the one whose name sorts first.
  std::map<std::string, float> GetThermalReadings() const;
  void LogThermalReadings() const;

  // Called by the machines when a state or an approaching-shutdown flag
  // changed: picks the mode from the mode map and reports what changed.
  void UpdateMode();

  Delegate* delegate() const { return delegate_; }
  // The machine of that name, or null.
  const PowerStateMachine* GetStateMachine(const std::string& name) const;

 private:
  bool EvaluateModeMapCondition(
      const iot::power::config::ModeMapCondition& condition);
  PowerStateMachine* FindStateMachine(const std::string& name) const;

  const iot::power::config::PowerManagerConfig config_;
  base::flat_map<std::string, std::unique_ptr<PowerStateMachine>>
      state_machines_;
  Mode mode_{0, 0};
  const std::optional<base::TimeDelta> thermal_log_interval_;
  base::RepeatingTimer thermal_log_timer_;
  bool approaching_shutdown_ = false;
  Delegate* const delegate_;
  // Machine names of mode-map conditions already reported as unknown.
  std::set<std::string> unknown_machines_logged_;
  // Mode updates wait until every machine is built.
  bool building_ = true;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_POWER_MANAGER_H_
