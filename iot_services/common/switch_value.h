// Typed values of one switch of the process command line, with a fallback
// default when the switch is absent or its text is unusable. Switch names
// are given without leading dashes.

#ifndef IOT_SERVICES_COMMON_SWITCH_VALUE_H_
#define IOT_SERVICES_COMMON_SWITCH_VALUE_H_

#include <string>

namespace ondrel {

// "true" or no value: true; "false": false (exact, case-sensitive).
bool GetSwitchValueBoolean(const std::string& name, bool default_value);
// The text as given ("" for a switch without value); the default only when
// the switch is absent.
std::string GetSwitchValueString(const std::string& name,
                                 const std::string& default_value);
// A decimal int.
int GetSwitchValueInt(const std::string& name, int default_value);
// A decimal int of 0 or more.
int GetSwitchValueNonNegativeInt(const std::string& name, int default_value);

}  // namespace ondrel

#endif  // IOT_SERVICES_COMMON_SWITCH_VALUE_H_
