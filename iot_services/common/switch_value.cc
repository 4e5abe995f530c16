/*
 * Looks up one switch on the process command line at each call and converts its text, keeping
 * nothing between calls. An absent switch yields the default, and text that does not convert is
 * logged and yields the default too. The non-negative reader builds on the integer one.
 */
#include "iot_services/common/switch_value.h"

#include "base/command_line.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"

namespace ondrel {
namespace {

// The switch's text, or false when the switch is absent (or there is no
// command line at all, as in a library whose host never set one up).
bool FindSwitch(const std::string& name, std::string* value) {
  const base::CommandLine& command_line =
      base::CommandLine::ForCurrentProcessOrEmpty();
  // Presence needs its own test, since an absent switch and one without a value both read as empty
  // text.
  if (!command_line.HasSwitch(name)) return false;
  *value = command_line.GetSwitchValueASCII(name);
  return true;
}

}  // namespace

bool GetSwitchValueBoolean(const std::string& name, bool default_value) {
  std::string value;
  if (!FindSwitch(name, &value)) return default_value;
  if (value.empty() || value == "true") return true;
  if (value == "false") return false;
  LOG(WARNING) << "Invalid switch value " << name << "=" << value
               << "; assuming default value of " << (default_value ? 1 : 0);
  return default_value;
}

std::string GetSwitchValueString(const std::string& name,
                                 const std::string& default_value) {
  std::string value;
  return FindSwitch(name, &value) ? value : default_value;
}

int GetSwitchValueInt(const std::string& name, int default_value) {
  std::string value;
  if (!FindSwitch(name, &value)) return default_value;
  int number = 0;
  // |number| is used only on success, because a failed conversion may still have written to it.
  if (base::StringToInt(value, &number)) return number;
  LOG(ERROR) << "--" << name << " only accepts integers as arguments";
  return default_value;
}

int GetSwitchValueNonNegativeInt(const std::string& name, int default_value) {
  int number = GetSwitchValueInt(name, default_value);
  // The default passes through this check too, so a negative default is logged and returned
  // unchanged.
  if (number >= 0) return number;
  LOG(ERROR) << "--" << name << " must have a non-negative value";
  return default_value;
}

}  // namespace ondrel
