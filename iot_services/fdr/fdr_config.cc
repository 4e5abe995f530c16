#include "iot_services/fdr/fdr_config.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "base/command_line.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"

namespace ondrel {
namespace {

constexpr char kDaemonModeSwitch[] = "fdr-daemon-mode";
constexpr char kPollMillisecondsSwitch[] = "fdr-poll-milliseconds";
constexpr char kPreCountdownSwitch[] = "fdr-pre-countdown-poll-periods";
constexpr char kCountdownSwitch[] = "fdr-countdown-poll-periods";

constexpr unsigned kMaxPeriods = std::numeric_limits<int32_t>::max();

// The switch as an unsigned 32-bit number (the whole text).
std::optional<unsigned> UnsignedSwitch(const base::CommandLine& command_line,
                                       const char* name) {
  unsigned value = 0;
  if (!base::StringToUint(command_line.GetSwitchValueASCII(name), &value))
    return std::nullopt;
  return value;
}

// An optional sign and at least one decimal digit, nothing else: a number,
// whether or not it fits any integer type.
bool IsDecimalInteger(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+'))
    text.remove_prefix(1);
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), base::IsAsciiDigit);
}

// A required switch, or an ERROR. The poll interval divides the poll grid
// and a count beyond the int range could never be reached, so both are
// refused like a missing switch.
std::optional<unsigned> RequiredSwitch(const base::CommandLine& command_line,
                                       const char* name, unsigned minimum,
                                       unsigned maximum) {
  std::optional<unsigned> value = UnsignedSwitch(command_line, name);
  if (!value) {
    LOG(ERROR) << "\"" << name << "\" not provided.";
    return std::nullopt;
  }
  if (*value < minimum || *value > maximum) {
    LOG(ERROR) << "\"" << name << "\" must be between " << minimum << " and "
               << maximum << ", not " << *value << ".";
    return std::nullopt;
  }
  return value;
}

}  // namespace

// static
std::optional<FdrConfig> FdrConfig::FromSwitches() {
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  FdrConfig config;
  config.daemon_mode = command_line.HasSwitch(kDaemonModeSwitch);

  const std::optional<unsigned> poll_ms =
      RequiredSwitch(command_line, kPollMillisecondsSwitch, 1,
                     std::numeric_limits<unsigned>::max());

  // Optional: a value that is no number is 1 without a word; a number
  // outside the int range (negative, or beyond it however far) is an ERROR
  // and 1 as well.
  const std::string pre_countdown =
      command_line.GetSwitchValueASCII(kPreCountdownSwitch);
  if (IsDecimalInteger(pre_countdown)) {
    int value = 0;
    if (base::StringToInt(pre_countdown, &value) && value >= 0) {
      config.pre_countdown_poll_periods = value;
    } else {
      LOG(ERROR) << "\"" << kPreCountdownSwitch << "\" must be between 0 and "
                 << kMaxPeriods << ", not " << pre_countdown << "; using "
                 << config.pre_countdown_poll_periods << ".";
    }
  }

  const std::optional<unsigned> countdown =
      RequiredSwitch(command_line, kCountdownSwitch, 0, kMaxPeriods);

  if (!poll_ms || !countdown) {
    LOG(ERROR) << "One or more required arguments missing.";
    return std::nullopt;
  }
  // Widened before the multiplication.
  config.poll_interval =
      base::TimeDelta::FromMilliseconds(static_cast<int64_t>(*poll_ms));
  config.countdown_poll_periods = static_cast<int32_t>(*countdown);
  config.busy_refs = BusyRefsTracker::Create();
  return config;
}

}  // namespace ondrel
