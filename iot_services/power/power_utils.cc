/*
 * Translates the power configuration's integer codes into the published enums and the texts used
 * for logs and properties, and turns mode words back into codes. Unknown input is an ordinary case
 * here: it yields an undefined value or an empty text, and the operator conversion alone logs it.
 * The functions share no state, so they can be called in any order. The display name is derived
 * from the published mode, so those two agree on which codes count as modes.
 */
#include "iot_services/power/power_utils.h"

#include "base/logging.h"
#include "protos/power_manager_config.pb.h"

namespace ondrel {

using iot::power::mojom::ModeReason;
using iot::power::mojom::PowerMode;
namespace config = iot::power::config;

std::string OperatorToString(int condition_operator) {
  switch (condition_operator) {
    case config::OPERATOR_IS_TRUE:
      return "is true";
    case config::OPERATOR_IS_FALSE:
      return "is false";
    case config::OPERATOR_EQUAL:
      return "==";
    case config::OPERATOR_NOT_EQUAL:
      return "!=";
    case config::OPERATOR_LESS:
      return "<";
    case config::OPERATOR_LESS_EQUAL:
      return "<=";
    case config::OPERATOR_GREATER:
      return ">";
    case config::OPERATOR_GREATER_EQUAL:
      return ">=";
  }
  // The switch has no default label, so an operator without a case of its own, such as 8 or -1,
  // leaves it and arrives here.
  LOG(ERROR) << "Received out of bound condition";
  return "";
}

PowerMode ToPowerMode(int mode_code) {
  switch (mode_code) {
    case config::POWER_MODE_NORMAL:
      return PowerMode::kPowerModeNormal;
    case config::POWER_MODE_MILD_THROTTLE:
      return PowerMode::kPowerModeMildThrottle;
    case config::POWER_MODE_EXTREME_THROTTLE:
      return PowerMode::kPowerModeExtremeThrottle;
    case config::POWER_MODE_EMERGENCY_THROTTLE:
      return PowerMode::kPowerModeEmergencyThrottle;
    case config::POWER_MODE_HOT_SHUTDOWN:
      return PowerMode::kPowerModeHotShutdown;
    case config::POWER_MODE_COLD_SHUTDOWN:
      return PowerMode::kPowerModeColdShutdown;
  }
  // The code is looked up rather than cast because the published enum is numbered differently.
  // Code 2 lies between the configuration's 1 and 10, so it ends here.
  return PowerMode::kPowerModeUndefined;
}

ModeReason ToModeReason(int reason_code) {
  switch (reason_code) {
    case config::MODE_REASON_THERMAL:
      return ModeReason::kModeReasonThermal;
    case config::MODE_REASON_BATTERY:
      return ModeReason::kModeReasonBattery;
    case config::MODE_REASON_SHORT_CIRCUIT:
      return ModeReason::kModeReasonShortCircuit;
  }
  return ModeReason::kModeReasonUndefined;
}

std::string ModeDisplayName(int mode_code) {
  // Switching on the converted mode leaves one place that decides which codes are known: 13
  // becomes kPowerModeUndefined first and then a bare pair of quotes.
  switch (ToPowerMode(mode_code)) {
    case PowerMode::kPowerModeNormal:
      return "'normal'";
    case PowerMode::kPowerModeMildThrottle:
      return "'throttle::mild'";
    case PowerMode::kPowerModeExtremeThrottle:
      return "'throttle::extreme'";
    case PowerMode::kPowerModeEmergencyThrottle:
      return "'throttle::emergency'";
    case PowerMode::kPowerModeHotShutdown:
      return "'hotshutdown'";
    case PowerMode::kPowerModeColdShutdown:
      return "'coldshutdown'";
    default:
      return "''";
  }
}

std::string ModeReasonName(int reason_code) {
  // The check must precede the cast, since the generated name lookup is meant for declared values:
  // 3 has a name, 4 returns here.
  if (!config::ModeReason_IsValid(reason_code)) return "";
  return config::ModeReason_Name(static_cast<config::ModeReason>(reason_code));
}

int ParseModeName(const std::string& name) {
  static constexpr struct {
    const char* name;
    int code;
  } kModes[] = {
      {"normal", config::POWER_MODE_NORMAL},
      {"mildthrottle", config::POWER_MODE_MILD_THROTTLE},
      {"extremethrottle", config::POWER_MODE_EXTREME_THROTTLE},
      {"emergencythrottle", config::POWER_MODE_EMERGENCY_THROTTLE},
      {"hotshutdown", config::POWER_MODE_HOT_SHUTDOWN},
      {"coldshutdown", config::POWER_MODE_COLD_SHUTDOWN},
  };
  for (const auto& mode : kModes) {
    // The whole text is compared, so a trailing space or a capital letter matches no entry and the
    // loop runs out.
    if (name == mode.name) return mode.code;
  }
  return config::POWER_MODE_UNDEFINED;
}

}  // namespace ondrel
