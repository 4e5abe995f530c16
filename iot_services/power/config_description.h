// The readable description of a power-manager configuration that the power
// manager logs at start on builds without a release channel: every state
// machine with its inputs, states, transitions and approaching-shutdown
// condition, then the mode map.

#ifndef IOT_SERVICES_POWER_CONFIG_DESCRIPTION_H_
#define IOT_SERVICES_POWER_CONFIG_DESCRIPTION_H_

#include <string>

#include "protos/power_manager_config.pb.h"

namespace ondrel {

// Conditions without a kind print nothing and log an ERROR.
std::string DescribeConfig(
    const iot::power::config::PowerManagerConfig& config);

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_CONFIG_DESCRIPTION_H_
