// Texts and conversions of the power manager's configuration codes: the
// condition operators, the power-mode codes (the dock protocol's numbers)
// and the mode reasons, as the power service publishes and logs them.

#ifndef IOT_SERVICES_POWER_POWER_UTILS_H_
#define IOT_SERVICES_POWER_POWER_UTILS_H_

#include <string>

#include "iot_services/power/mojom/power.mojom.h"

namespace ondrel {

// "is true", "is false", "==", "!=", "<", "<=", ">", ">=" for the operators
// 0 to 7; any other number logs an ERROR and gives "".
std::string OperatorToString(int condition_operator);

// A configuration mode code (1, 10, 11, 12, 20, 21) as the published mode;
// any other code is kPowerModeUndefined.
iot::power::mojom::PowerMode ToPowerMode(int mode_code);

// Reasons 1 to 3 keep their number; any other is kModeReasonUndefined.
iot::power::mojom::ModeReason ToModeReason(int reason_code);

// The mode as the logs and the "glent.power.throttle_mode" property show
// it, quotes included: "'normal'", "'throttle::mild'", ... and "''" for an
// undefined mode.
std::string ModeDisplayName(int mode_code);

// "MODE_REASON_UNSPECIFIED" to "MODE_REASON_SHORT_CIRCUIT"; "" for a
// number outside the configuration's reasons.
std::string ModeReasonName(int reason_code);

// The mode code a mode word of the debug command and of the mock-mode
// property names: "normal" 1, "mildthrottle" 10, "extremethrottle" 11,
// "emergencythrottle" 12, "hotshutdown" 20, "coldshutdown" 21; any other
// text (case matters) 0.
int ParseModeName(const std::string& name);

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_POWER_UTILS_H_
