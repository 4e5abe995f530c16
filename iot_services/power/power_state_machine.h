// One configured state machine of the power manager: its inputs (built from
// the configuration, owned here), the overrides the debug commands put over
// them, the latest float readings, and its current state.
//
// Nothing polls: each report of an input evaluates the current state's
// transitions (the first whose condition holds is taken, one step per
// report) and, for float readings, the approaching-shutdown condition; a
// change of either asks the manager to update the published mode.
//
// Inputs report from their constructors (a file sensor reads its file at
// once, a constant announces itself), so every member is set before any
// input is built, and no transition is taken before the states are loaded.

#ifndef IOT_SERVICES_POWER_POWER_STATE_MACHINE_H_
#define IOT_SERVICES_POWER_POWER_STATE_MACHINE_H_

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "iot_services/power/inputs/battery_service_client.h"
#include "iot_services/power/inputs/chime_battery_active_sensor.h"
#include "iot_services/power/inputs/state_machine_input.h"
#include "iot_services/power/inputs/virtual_sensor.h"
#include "protos/power_manager_config.pb.h"

namespace ondrel {

class ExternalConnector;
class PowerManager;

class PowerStateMachine : public InputObserver {
 public:
  // |manager| and |connector| outlive the machine.
  PowerStateMachine(const iot::power::config::StateMachine& config,
                    PowerManager* manager, ExternalConnector* connector);
  PowerStateMachine(const PowerStateMachine&) = delete;
  PowerStateMachine& operator=(const PowerStateMachine&) = delete;
  ~PowerStateMachine() override;

  // InputObserver:
  void Update() override;
  void OnFloatInputChanged(const std::string& name, float value) override;
  void OnFloatInput(const std::string& name, float value) override;

  // Put (a value) or take away (no value) an override of the input |name|,
  // which must exist; then evaluates the transitions. False, with an
  // ERROR, for an unknown input.
  bool MockFloatInput(const std::string& name, std::optional<float> value);
  bool MockBoolInput(const std::string& name, std::optional<bool> value);

  // No value while an input it names has none (or is missing, or the
  // condition has no kind).
  std::optional<bool> EvaluateCondition(
      const iot::power::config::Condition& condition) const;

  const std::string& name() const { return name_; }
  const std::string& current_state() const { return current_state_; }
  bool approaching_shutdown() const { return approaching_shutdown_; }
  // The latest value of each float input that reports one.
  const std::map<std::string, float>& readings() const { return readings_; }

 private:
  // Builds the inputs and loads the states, in the configured order.
  void Load(const iot::power::config::StateMachine& config,
            ExternalConnector* connector);
  void AddInput(const std::string& name,
                std::unique_ptr<StateMachineInput> input);
  BatteryServiceClient* GetBatteryServiceClient(ExternalConnector* connector);
  // The state the first transition that holds leads to, else the current.
  std::string NextState() const;
  const StateMachineInput* FindInput(const std::string& name) const;

  const std::string name_;
  PowerManager* const manager_;
  std::unique_ptr<BatteryServiceClient> battery_client_;
  std::unique_ptr<ChimeBatteryServiceClient> chime_battery_client_;
  std::map<std::string, std::unique_ptr<StateMachineInput>> inputs_;
  std::map<std::string, std::unique_ptr<FloatVirtualSensor>> float_overrides_;
  std::map<std::string, std::unique_ptr<BoolVirtualSensor>> bool_overrides_;
  std::map<std::string, float> readings_;
  std::optional<iot::power::config::Condition> approaching_shutdown_condition_;
  std::map<std::string, iot::power::config::State> states_;
  std::string current_state_;
  bool approaching_shutdown_ = false;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_POWER_STATE_MACHINE_H_
