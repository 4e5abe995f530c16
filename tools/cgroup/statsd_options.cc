/*
 * Turns the switches of a parsed command line into StatsdOptions and formats the usage line.
 */
#include "tools/cgroup/statsd_options.h"

#include "base/strings/stringprintf.h"

namespace ondrel::cgroupstats {

StatsdOptions ParseStatsdOptions(const base::CommandLine& command_line) {
  const bool memory =
      command_line.HasSwitch("mem-usage") || command_line.HasSwitch("m");
  const bool cpu =
      command_line.HasSwitch("cpu-load") || command_line.HasSwitch("c");
  StatsdOptions options;
  options.help = command_line.HasSwitch("h") ||
                 command_line.HasSwitch("help") ||
                 command_line.HasSwitch("usage");
  // A report is on when it was asked for or the other one was not, so both can't be off. "-m"
  // alone gives cpu = false || !true = false and memory = true.
  options.cpu_enabled = cpu || !memory;
  options.memory_enabled = memory || !cpu;
  return options;
}

std::string StatsdUsage(const std::string& program) {
  return base::StringPrintf("usage: %s [-%s | --%s] [-%s | --%s]\n",
                            program.c_str(), "c", "cpu-load", "m", "mem-usage");
}

}  // namespace ondrel::cgroupstats
