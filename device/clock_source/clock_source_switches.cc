/*
 * Turns the command line into clock objects. The switches are parsed once into a mutex-guarded
 * cache, and both factories build their clock from that value, so they agree even if the command
 * line changes in between. A clock with incomplete switches is left empty in the cache, and its
 * factory returns null.
 */
#include "device/clock_source/clock_source_switches.h"

#include <mutex>
#include <string>

#include "base/command_line.h"
#include "base/no_destructor.h"
#include "device/clock_source/adjustable_clock_source_posix.h"
#include "device/clock_source/clock_source_posix.h"
#include "iot_services/common/switch_value.h"

namespace ondrel {
namespace {

struct Cache {
  std::mutex mutex;
  std::optional<ClockSourceSwitches> switches;
};

Cache& GetCache() {
  // NoDestructor keeps the cache alive through process exit, so threads still running then find
  // the mutex and the value intact.
  static base::NoDestructor<Cache> cache;
  return *cache;
}

bool HasSwitch(const std::string& name) {
  return base::CommandLine::ForCurrentProcessOrEmpty().HasSwitch(name);
}

base::FilePath SwitchPath(const std::string& name) {
  return base::CommandLine::ForCurrentProcessOrEmpty().GetSwitchValuePath(name);
}

// "<prefix>timestamps-path", "<prefix>timestamps-buffer-size" and
// "<prefix>expected-tick-interval-us", when all are given.
std::optional<ClockSourceSwitches::Clock> ReadClock(const std::string& prefix) {
  const std::string path = prefix + "timestamps-path";
  const std::string size = prefix + "timestamps-buffer-size";
  const std::string tick = prefix + "expected-tick-interval-us";
  // Presence decides here, not the value: a switch with an unusable number still yields a clock,
  // with 0 in that field.
  if (!HasSwitch(path) || !HasSwitch(size) || !HasSwitch(tick))
    return std::nullopt;
  return ClockSourceSwitches::Clock{SwitchPath(path),
                                    GetSwitchValueNonNegativeInt(size, 0),
                                    GetSwitchValueNonNegativeInt(tick, 0)};
}

}  // namespace

const ClockSourceSwitches& GetClockSourceSwitches() {
  Cache& cache = GetCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  // Checked and filled under one lock, so that threads racing on the first call parse only once.
  if (!cache.switches) {
    cache.switches = ClockSourceSwitches{ReadClock("reference-"),
                                         ReadClock("adjusting-"),
                                         SwitchPath("clock-adjusting-path")};
  }
  // The reference outlives the lock, which works because a filled value stays put. The reset hook
  // destroys it, so no reference may be used across a reset.
  return *cache.switches;
}

void ResetClockSourceSwitchesForTesting() {
  Cache& cache = GetCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.switches.reset();
}

std::unique_ptr<ClockSource> CreateReferenceClockSource() {
  const auto& clock = GetClockSourceSwitches().reference;
  if (!clock) return nullptr;
  return std::make_unique<ClockSourcePosix>(
      clock->timestamps_path, clock->buffer_size,
      base::Microseconds(clock->expected_tick_interval_us));
}

std::unique_ptr<AdjustableClockSource> CreateAdjustableClockSource() {
  const ClockSourceSwitches& switches = GetClockSourceSwitches();
  // The adjustment path plays no part in this choice and may be passed on empty.
  if (!switches.adjusting) return nullptr;
  return std::make_unique<AdjustableClockSourcePosix>(
      switches.adjusting->timestamps_path, switches.adjusting->buffer_size,
      base::Microseconds(switches.adjusting->expected_tick_interval_us),
      switches.adjustment_path);
}

}  // namespace ondrel
