/*
 * Turns the command line into a UsageOptions and builds the usage text. Numbers that do not parse
 * or are out of range are dropped silently, leaving the option unset, while a switch outside the
 * known list or a stray word ends up in the unexpected field for the caller to act on.
 */
#include "tools/cgroup/usage_options.h"

#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"

namespace ondrel::cgroupstats {
namespace {

// Any switch read below must be listed here too, or FindUnexpected would report it.
constexpr std::string_view kKnownSwitches[] = {
    "mem-usage", "m", "cpu-load", "c", "detailed-memory-report", "dmr",
    "summary", "samples", "s", "interval", "i", "log", "l", "h", "help",
    "usage"};

// The short form's value, else the long form's.
std::optional<int> IntSwitch(const base::CommandLine& command_line,
                             const char* short_name, const char* long_name) {
  // An absent switch gives empty text, which does not parse, so the loop goes on to the long name.
  for (const char* name : {short_name, long_name}) {
    int value = 0;
    if (base::StringToInt(command_line.GetSwitchValueASCII(name), &value))
      return value;
  }
  return std::nullopt;
}

}  // namespace

UsageOptions ParseUsageOptions(const base::CommandLine& command_line) {
  UsageOptions options;
  options.help = command_line.HasSwitch("h") ||
                 command_line.HasSwitch("help") ||
                 command_line.HasSwitch("usage");
  const bool memory =
      command_line.HasSwitch("mem-usage") || command_line.HasSwitch("m");
  const bool cpu =
      command_line.HasSwitch("cpu-load") || command_line.HasSwitch("c");
  options.detailed = command_line.HasSwitch("detailed-memory-report") ||
                     command_line.HasSwitch("dmr");
  options.summary = command_line.HasSwitch("summary");
  // Naming neither kind enables both; "c" alone leaves memory off, and "dmr" alone counts as
  // asking for memory and leaves the CPU off.
  options.cpu_enabled = cpu || !(memory || options.detailed);
  options.memory_enabled = memory || options.detailed || !cpu;

  std::optional<int> samples = IntSwitch(command_line, "s", "samples");
  // A short form that parses is final: with s=0 and samples=5 the 0 is rejected and the limit
  // stays unset.
  if (samples && *samples > 0) options.sample_limit = samples;
  std::optional<int> interval = IntSwitch(command_line, "i", "interval");
  if (interval && *interval >= 1) options.interval = interval;
  options.log_file = command_line.GetSwitchValueASCII("l");
  if (options.log_file.empty())
    options.log_file = command_line.GetSwitchValueASCII("log");
  options.unexpected = command_line.FindUnexpected(kKnownSwitches,
                                                   /*allow_args=*/false)
                           .value_or("");
  return options;
}

std::string UsageText(const std::string& program) {
  return base::StringPrintf(
      "usage: %s [-%s | --%s] [-%s | --%s] [-%s | --%s <num of sample>] "
      "[-%s | --%s <sampling interval in 100 ms>] "
      "[-%s | --%s <output filename>] [--%s]\n",
      program.c_str(), "c", "cpu-load", "m", "mem-usage", "s", "samples", "i",
      "interval", "l", "log", "summary");
}

}  // namespace ondrel::cgroupstats
