/*
 * Condenses the states of several state machines into one power mode with a reason, plus a flag
 * for an approaching shutdown, and tells the delegate when either changes. The constructor builds
 * the machines with updates held back by building_, then computes the first result. UpdateMode
 * walks the entries of the first mode map in order and takes the first whose condition tree holds.
 * Mocked inputs are routed by name to the machine that owns them.
 */
#include "iot_services/power/power_manager.h"

#include <algorithm>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "iot_services/power/config_description.h"

namespace ondrel {

namespace config = iot::power::config;

// The delegate can be called before this constructor returns, because the first UpdateMode runs
// inside it. It must be ready by then and cannot yet rely on a pointer to the finished manager.
PowerManager::PowerManager(const config::PowerManagerConfig& config,
                           Delegate* delegate, ExternalConnector* connector,
                           int build_type,
                           std::optional<base::TimeDelta> thermal_log_interval)
    : config_(config),
      thermal_log_interval_(thermal_log_interval),
      delegate_(delegate) {
  if (build_type == 0) LOG(INFO) << DescribeConfig(config_);
  // The machines are still built in this case, and the approaching-shutdown flag is still
  // reported, since it does not depend on a mode map.
  if (config_.mode_maps().empty()) {
    LOG(ERROR) << "The power manager configuration has no mode map: no "
                  "power mode will be published";
  }
  for (const config::StateMachine& machine_config : config_.state_machines()) {
    LOG(INFO) << "Creating state machine: " << machine_config.name();
    auto machine =
        std::make_unique<PowerStateMachine>(machine_config, this, connector);
    // Of two machines with one name, the first stays.
    state_machines_.emplace(machine_config.name(), std::move(machine));
  }
  // Must come before the call below, which would otherwise return at once and leave the first mode
  // unpublished.
  building_ = false;
  UpdateMode();
  // No interval means no periodic log and no message, while zero or a negative one is reported as
  // an error.
  if (thermal_log_interval_) {
    if (thermal_log_interval_->is_positive()) {
      thermal_log_timer_.Start(
          FROM_HERE_WITH_EXPLICIT_FUNCTION("PowerManager"),
          *thermal_log_interval_,
          base::BindRepeating(&PowerManager::LogThermalReadings,
                              base::Unretained(this)));
    } else {
      LOG(ERROR) << "Thermal log interval of "
                 << thermal_log_interval_->InMicroseconds()
                 << " us is not positive: no periodic thermal log";
    }
  }
}

// The timer's callback holds an unretained pointer to this object, so it must not fire once
// destruction has begun.
PowerManager::~PowerManager() { thermal_log_timer_.Stop(); }

// Returns null for an unknown name, and callers must check for it.
PowerStateMachine* PowerManager::FindStateMachine(
    const std::string& name) const {
  auto it = state_machines_.find(name);
  return it == state_machines_.end() ? nullptr : it->second.get();
}

const PowerStateMachine* PowerManager::GetStateMachine(
    const std::string& name) const {
  return FindStateMachine(name);
}

bool PowerManager::MockFloatInput(const std::string& machine,
                                  const std::string& input,
                                  std::optional<float> value) {
  PowerStateMachine* state_machine = FindStateMachine(machine);
  if (!state_machine) {
    LOG(ERROR) << "Could not find state machine " << machine;
    return false;
  }
  return state_machine->MockFloatInput(input, value);
}

bool PowerManager::MockBoolInput(const std::string& machine,
                                 const std::string& input,
                                 std::optional<bool> value) {
  PowerStateMachine* state_machine = FindStateMachine(machine);
  if (!state_machine) {
    LOG(ERROR) << "Could not find state machine " << machine;
    return false;
  }
  return state_machine->MockBoolInput(input, value);
}

// Sensor names share one map across machines, and insert keeps what is already there: if two
// machines both report "soc", with 40 and 45, the one visited first wins.
std::map<std::string, float> PowerManager::GetThermalReadings() const {
  std::map<std::string, float> readings;
  for (const auto& [name, machine] : state_machines_)
    readings.insert(machine->readings().begin(), machine->readings().end());
  return readings;
}

void PowerManager::LogThermalReadings() const {
  const std::map<std::string, float> readings = GetThermalReadings();
  LOG(INFO) << "Logging " << readings.size() << " thermal readings";
  for (const auto& [name, value] : readings)
    LOG(INFO) << "Thermal sensor: " << name << ", reading: " << value;
}

// A mode change is reported before a change of the shutdown flag. When no entry matches, the last
// mode stays and the delegate hears nothing about it.
void PowerManager::UpdateMode() {
  // A machine still being built is not in the map yet; the constructor
  // updates once all are.
  if (building_) return;
  LogThermalReadings();
  if (!config_.mode_maps().empty()) {
    for (const config::ModeMapEntry& entry : config_.mode_maps(0).entries()) {
      if (!EvaluateModeMapCondition(entry.condition())) continue;
      const Mode mode{static_cast<int32_t>(entry.mode()),
                      static_cast<int32_t>(entry.reason())};
      // Mode and reason are compared as a pair, so the same mode with a new reason is also a
      // transition.
      if (mode != mode_) {
        // Stored before the delegate is called, so the member already holds the new mode during
        // the callback.
        mode_ = mode;
        delegate_->OnModeTransition(mode_);
      }
      break;
    }
  }
  // One machine is enough to raise the flag, and it drops only when none is approaching shutdown.
  const bool approaching = std::any_of(
      state_machines_.begin(), state_machines_.end(),
      [](const auto& entry) { return entry.second->approaching_shutdown(); });
  if (approaching != approaching_shutdown_) {
    approaching_shutdown_ = approaching;
    delegate_->OnApproachingShutdownChanged(approaching_shutdown_);
  }
}

// Evaluates the condition tree recursively and stops at the first child that settles the answer.
bool PowerManager::EvaluateModeMapCondition(
    const config::ModeMapCondition& condition) {
  switch (condition.condition_case()) {
    case config::ModeMapCondition::kAnyOf:
      for (const auto& child : condition.any_of().conditions()) {
        if (EvaluateModeMapCondition(child)) return true;
      }
      // An empty any_of ends here and does not match, whereas an empty all_of matches.
      return false;
    case config::ModeMapCondition::kAllOf:
      for (const auto& child : condition.all_of().conditions()) {
        if (!EvaluateModeMapCondition(child)) return false;
      }
      return true;
    case config::ModeMapCondition::kStateMachine: {
      const config::StateMachineCondition& state_condition =
          condition.state_machine();
      const PowerStateMachine* machine =
          FindStateMachine(state_condition.state_machine_name());
      if (!machine) {
        // The set limits the error to once per name, since the same entry is evaluated again on
        // later updates.
        if (unknown_machines_logged_
                .insert(state_condition.state_machine_name())
                .second) {
          LOG(ERROR) << "Mode map names unknown state machine \""
                     << state_condition.state_machine_name() << "\"";
        }
        return false;
      }
      // The machine matches if its current state is among those listed; an empty list matches no
      // state.
      const auto& states = state_condition.valid_state_machine_states();
      return std::find(states.begin(), states.end(),
                       machine->current_state()) != states.end();
    }
    // Matches unconditionally, so as an entry's whole condition it acts as the default, and
    // entries after it are not reached.
    case config::ModeMapCondition::kTerminal:
      return true;
    case config::ModeMapCondition::CONDITION_NOT_SET:
      break;
  }
  // An unset condition counts as false, so at the top level the search moves on to the next entry.
  LOG(ERROR) << "condition not set";
  return false;
}

}  // namespace ondrel
