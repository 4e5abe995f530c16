// The device health check: a Wi-Fi step and a thermal step under a
// watchdog; failures are kept in two persistent device properties.

#ifndef TOOLS_MAINTENANCE_VITALS_CHECK_H_
#define TOOLS_MAINTENANCE_VITALS_CHECK_H_

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <string>
#include <vector>

namespace ondrel::maintenance {

// Reasons kept in "persist.vitals_check.reason".
enum HealthCheckReason {
  kReasonWatchdogNotStarted = 1,
  kReasonThermalFailed = 4,
  kReasonStuckInWifi = 5,
  kReasonStuckInThermal = 8,
};

struct ThermalLimit {
  std::string path;
  int limit;  // Millidegrees Celsius.
};

// What the check reads from the device; tests replace parts of it.
struct VitalsCheckEnvironment {
  // The system uptime in seconds; false when it cannot be read.
  bool (*uptime)(long* seconds);
  // CLOCK_MONOTONIC, as clock_gettime.
  int (*monotonic_clock)(timespec* now);
  std::vector<ThermalLimit> thermal_limits;
  std::chrono::steady_clock::duration watchdog_timeout;
  // Starts the watchdog thread, as pthread_create with default attributes.
  int (*start_thread)(pthread_t* thread, void* (*body)(void*), void* argument);
};

VitalsCheckEnvironment DeviceVitalsCheckEnvironment();

// Runs the check and returns the exit status.
int RunVitalsCheck(const VitalsCheckEnvironment& environment);

}  // namespace ondrel::maintenance

#endif  // TOOLS_MAINTENANCE_VITALS_CHECK_H_
