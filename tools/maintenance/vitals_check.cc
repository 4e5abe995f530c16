/*
 * Runs the health check once: it does nothing when the uptime is unknown or below 180 seconds,
 * else starts a watchdog thread and goes through the steps on the calling thread. Each step first
 * names itself in a shared FailureRecord, so that the watchdog, if its deadline passes first, can
 * tell where the flow is stuck. Both threads write the same two properties through that record
 * under its mutex, so a later failure replaces an earlier one. A stuck step that ends well after
 * all leaves its record behind but does not change the exit status.
 */
#include "tools/maintenance/vitals_check.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sysinfo.h>

#include <climits>
#include <condition_variable>
#include <mutex>

#include "platform/device_log/device_log.h"
#include "platform/properties/properties.h"

namespace ondrel::maintenance {
namespace {

constexpr char kTag[] = "vitals_check";
constexpr int kErrorPriority = 6;
constexpr long kMinimumUptimeSeconds = 180;
constexpr char kReasonProperty[] = "persist.vitals_check.reason";
constexpr char kTimeProperty[] = "persist.vitals_check.time";

#define VITALS_LOG(...)                                                \
  __kestrix_log_buf_print(KESTRIX_LOG_ID_SYSTEM, kErrorPriority, kTag, \
                          __VA_ARGS__)

// The step in progress and what to record if it never ends, shared by the
// main flow and the watchdog.
class FailureRecord {
 public:
  explicit FailureRecord(int (*monotonic_clock)(timespec*))
      : monotonic_clock_(monotonic_clock) {}

  void SetCurrentStep(const std::string& name, int stuck_reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    step_ = name;
    stuck_reason_ = stuck_reason;
  }

  void RecordHealthCheckFailure(int reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    RecordLocked(reason);
  }

  void RecordStuckStep() {
    std::lock_guard<std::mutex> lock(mutex_);
    VITALS_LOG("Stuck at %s", step_.c_str());
    RecordLocked(stuck_reason_);
  }

 private:
  // The caller must hold mutex_, so that a reason and its time stay a pair. The time is in
  // microseconds: 200 s and 123456789 ns give 200123456. With an unreadable clock it is set to -1,
  // which keeps an older time from standing beside the new reason.
  void RecordLocked(long reason) {
    SetProperty(kReasonProperty, reason);
    long micros = -1;
    timespec now;
    if (monotonic_clock_(&now) != 0)
      VITALS_LOG("clock_gettime failed.");
    else
      micros = now.tv_sec * 1000000L + now.tv_nsec / 1000;
    SetProperty(kTimeProperty, micros);
  }

  static void SetProperty(const char* name, long value) {
    char text[32];
    snprintf(text, sizeof(text), "%ld", value);
    if (property_set(name, text) != 0)
      VITALS_LOG("Failed to set property %s = %ld", name, value);
  }

  int (*const monotonic_clock_)(timespec*);
  std::mutex mutex_;
  std::string step_;
  int stuck_reason_ = 0;
};

struct Watchdog {
  FailureRecord* record;
  std::chrono::steady_clock::duration timeout;
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
};

// Waits until done is set or the deadline passes. The predicate covers early wake-ups and a done
// that was set before the wait began. It records at most once and then ends, however long the step
// stays stuck.
void* timeout_monitor_thread(void* argument) {
  Watchdog* watchdog = static_cast<Watchdog*>(argument);
  auto deadline = std::chrono::steady_clock::now() + watchdog->timeout;
  {
    std::unique_lock<std::mutex> lock(watchdog->mutex);
    if (watchdog->wake.wait_until(lock, deadline,
                                  [&] { return watchdog->done; })) {
      return nullptr;
    }
  }
  // The watchdog mutex is released by now, so the main flow can set done while the record is being
  // written.
  watchdog->record->RecordStuckStep();
  return nullptr;
}

void wifi_check(FailureRecord* record) {
  record->SetCurrentStep("wifi_check", kReasonStuckInWifi);
}

// Reads one decimal integer after optional blanks; values beyond int are
// held at its limits.
bool ReadDecimal(FILE* file, int* value) {
  char text[32];
  if (!fgets(text, sizeof(text), file)) return false;
  char* end = nullptr;
  long long number = strtoll(text, &end, 10);
  if (end == text) return false;
  // Holding the value at the limits keeps the cast from changing it: 99999999999999 becomes
  // 2147483647 and still compares as above a limit.
  if (number > INT_MAX) number = INT_MAX;
  if (number < INT_MIN) number = INT_MIN;
  *value = static_cast<int>(number);
  return true;
}

// Stops at the first file that cannot be opened or whose value reaches its limit: against 100000,
// 99999 passes and 100000 fails. A file that opens but holds no number does not fail the step.
bool thermal_check(FailureRecord* record,
                   const std::vector<ThermalLimit>& limits) {
  record->SetCurrentStep("thermal_check", kReasonStuckInThermal);
  for (const ThermalLimit& row : limits) {
    FILE* file = fopen(row.path.c_str(), "re");
    if (!file) {
      VITALS_LOG("Cannot open file %s: %s", row.path.c_str(), strerror(errno));
      return false;
    }
    int value = 0;
    bool read = ReadDecimal(file, &value);
    fclose(file);
    if (read && value >= row.limit) {
      VITALS_LOG("Temperature (%d) read from (%s) is above limit (%d)!", value,
                 row.path.c_str(), row.limit);
      return false;
    }
  }
  return true;
}

bool SystemUptime(long* seconds) {
  struct sysinfo info;
  if (sysinfo(&info) != 0) return false;
  *seconds = info.uptime;
  return true;
}

int MonotonicClock(timespec* now) {
  return clock_gettime(CLOCK_MONOTONIC, now);
}

int StartThread(pthread_t* thread, void* (*body)(void*), void* argument) {
  return pthread_create(thread, nullptr, body, argument);
}

}  // namespace

VitalsCheckEnvironment DeviceVitalsCheckEnvironment() {
  return {&SystemUptime,
          &MonotonicClock,
          {{"/sys/devices/virtual/thermal/thermal_zone0/temp", 100000}},
          std::chrono::seconds(8),
          &StartThread};
}

int RunVitalsCheck(const VitalsCheckEnvironment& environment) {
  long uptime = 0;
  if (!environment.uptime(&uptime) || uptime < kMinimumUptimeSeconds) return 0;

  FailureRecord record(environment.monotonic_clock);
  Watchdog watchdog{&record, environment.watchdog_timeout};
  pthread_t thread;
  if (environment.start_thread(&thread, &timeout_monitor_thread, &watchdog) !=
      0) {
    VITALS_LOG("timeout_monitor_thread.joinable() failed!");
    record.RecordHealthCheckFailure(kReasonWatchdogNotStarted);
    return 1;
  }

  wifi_check(&record);
  bool failed = false;
  if (!thermal_check(&record, environment.thermal_limits)) {
    VITALS_LOG("thermal_check() failed!");
    record.RecordHealthCheckFailure(kReasonThermalFailed);
    failed = true;
  }

  {
    // done changes under the mutex the watchdog waits with. Without it the change could fall
    // between the watchdog's test and its sleep, and the wake-up would be lost until the deadline.
    std::lock_guard<std::mutex> lock(watchdog.mutex);
    watchdog.done = true;
  }
  watchdog.wake.notify_all();
  // record and watchdog live on this stack, so the thread must have ended before they go away.
  pthread_join(thread, nullptr);
  return failed ? 1 : 0;
}

}  // namespace ondrel::maintenance
