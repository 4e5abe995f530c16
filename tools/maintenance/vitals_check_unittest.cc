/*
 * Calls RunVitalsCheck in this process with an environment made of replaceable parts: an uptime
 * held in a global, a fixed clock, a thermal file in a temporary directory and a thread starter
 * that can be made to refuse. SetUp points the property and log directories below the same
 * temporary directory, and the tests read back what the check left there. Each test changes one
 * part, runs the check and compares the exit status with the recorded reason, time and log lines.
 */
#include "tools/maintenance/vitals_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"
#include "platform/device_log/device_log.h"
#include "platform/device_log/device_log_reader.h"
#include "platform/properties/properties.h"

namespace ondrel::maintenance {
namespace {

// The environment takes plain function pointers, which cannot capture, so the uptime reaches
// UptimeFor through this global. SetUp puts it back to 600.
long g_uptime = 0;
bool UptimeFor(long* seconds) {
  *seconds = g_uptime;
  return true;
}
bool UptimeUnknown(long*) { return false; }
// The check stores this as 200 * 1000000 + 123456789 / 1000 = 200123456 microseconds, the time the
// tests expect.
int FixedClock(timespec* now) {
  now->tv_sec = 200;
  now->tv_nsec = 123456789;
  return 0;
}
int StartThread(pthread_t* thread, void* (*body)(void*), void* argument) {
  return pthread_create(thread, nullptr, body, argument);
}
int NoThreads(pthread_t*, void* (*)(void*), void*) { return EAGAIN; }
int BrokenClock(timespec*) {
  errno = EINVAL;
  return -1;
}

class VitalsCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
    const std::string root = dir_.GetPath().value();
    properties_.emplace("PROPERTY_STANDIN_DIR", root + "/properties");
    log_.emplace("DEVICE_LOG_DIR", root + "/log");
    thermal_ = root + "/temp";
    g_uptime = 600;
    // The 60-second timeout keeps the watchdog out of the way; the test that needs it to fire
    // shortens it.
    environment_ = {&UptimeFor,
                    &FixedClock,
                    {{thermal_, 100000}},
                    std::chrono::seconds(60),
                    &StartThread};
  }

  void Thermal(const std::string& content) {
    ASSERT_TRUE(base::WriteFile(base::FilePath(thermal_), content));
  }

  // Gives "unset" for a property that was never written, which no number stored by the check can
  // equal.
  static std::string Property(const char* name) {
    char value[PROPERTY_VALUE_MAX];
    property_get(name, value, "unset");
    return value;
  }

  static std::vector<std::string> Log() {
    std::vector<std::string> lines;
    for (const device_log::Record& record :
         device_log::ReadBuffer(KESTRIX_LOG_ID_SYSTEM)) {
      EXPECT_EQ(record.priority, 6);
      EXPECT_EQ(record.tag, "vitals_check");
      lines.push_back(record.message);
    }
    return lines;
  }

  // Declared before the overrides that point into it, so it is destroyed after them.
  base::ScopedTempDir dir_;
  std::optional<base::ScopedEnvironmentVariableOverride> properties_;
  std::optional<base::ScopedEnvironmentVariableOverride> log_;
  std::string thermal_;
  VitalsCheckEnvironment environment_;
};

// Covers both sides of the limit, contents without a number, a value beyond int and a missing
// file. A passing case must also leave no log line and no property.
TEST_F(VitalsCheckTest, ThermalStep) {
  struct Case {
    std::optional<std::string> content;  // None: no file.
    int status;
    std::vector<std::string> log;
  } cases[] = {
      {"99999\n", 0, {}},
      {"-5\n", 0, {}},
      {"not a number\n", 0, {}},
      {"", 0, {}},
      {"100000\n",
       1,
       {"Temperature (100000) read from (" + thermal_ +
            ") is above limit (100000)!",
        "thermal_check() failed!"}},
      {"99999999999999\n",
       1,
       {"Temperature (2147483647) read from (" + thermal_ +
            ") is above limit (100000)!",
        "thermal_check() failed!"}},
      {std::nullopt,
       1,
       {"Cannot open file " + thermal_ + ": No such file or directory",
        "thermal_check() failed!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.value_or("(no file)"));
    // Clears what the previous case left: its log lines and properties would otherwise show up in
    // this one, and the last case needs the thermal file to be absent.
    base::DeleteFile(base::FilePath(thermal_));
    base::DeletePathRecursively(dir_.GetPath().Append("log"));
    base::DeletePathRecursively(dir_.GetPath().Append("properties"));
    if (c.content) Thermal(*c.content);
    EXPECT_EQ(RunVitalsCheck(environment_), c.status);
    EXPECT_EQ(Log(), c.log);
    EXPECT_EQ(Property("persist.vitals_check.reason"),
              c.status ? "4" : "unset");
    EXPECT_EQ(Property("persist.vitals_check.time"),
              c.status ? "200123456" : "unset");
  }
}

TEST_F(VitalsCheckTest, TooEarlyAfterBootChecksNothing) {
  // Hot enough to fail the thermal step, so a status of 0 shows that the step did not run.
  Thermal("200000\n");
  g_uptime = 179;
  EXPECT_EQ(RunVitalsCheck(environment_), 0);
  environment_.uptime = &UptimeUnknown;
  EXPECT_EQ(RunVitalsCheck(environment_), 0);
  EXPECT_EQ(Log(), std::vector<std::string>());
  EXPECT_EQ(Property("persist.vitals_check.reason"), "unset");

  // Exactly 180 seconds is enough, and the same hot file now fails the check.
  g_uptime = 180;
  environment_.uptime = &UptimeFor;
  EXPECT_EQ(RunVitalsCheck(environment_), 1);
}

TEST_F(VitalsCheckTest, WatchdogThatCannotStartSkipsTheSteps) {
  // The file is over the limit, yet the reason is 1 and not 4 and there is a single log line, so
  // the thermal step was never reached.
  Thermal("200000\n");
  environment_.start_thread = &NoThreads;
  EXPECT_EQ(RunVitalsCheck(environment_), 1);
  EXPECT_EQ(Log(), std::vector<std::string>{
                       "timeout_monitor_thread.joinable() failed!"});
  EXPECT_EQ(Property("persist.vitals_check.reason"), "1");
  EXPECT_EQ(Property("persist.vitals_check.time"), "200123456");
}

TEST_F(VitalsCheckTest, UnreadableClockRecordsMinusOne) {
  Thermal("100001\n");
  environment_.monotonic_clock = &BrokenClock;
  EXPECT_EQ(RunVitalsCheck(environment_), 1);
  EXPECT_EQ(Property("persist.vitals_check.reason"), "4");
  EXPECT_EQ(Property("persist.vitals_check.time"), "-1");
  // The clock is read while the failure is being recorded, after "thermal_check() failed!" was
  // logged, so this message comes last.
  EXPECT_EQ(Log().back(), "clock_gettime failed.");
}

// The thermal file is a pipe whose writer appears only once the watchdog has
// recorded the stuck step; the check then passes but the record stays.
TEST_F(VitalsCheckTest, StuckThermalReadIsRecordedByTheWatchdog) {
  // Opening a pipe for reading blocks until a writer opens it, which holds the check inside the
  // thermal step.
  ASSERT_EQ(mkfifo(thermal_.c_str(), 0600), 0);
  environment_.watchdog_timeout = std::chrono::milliseconds(20);
  std::thread device([&] {
    // Waiting for reason 8 guarantees that the watchdog has acted before the read can go on;
    // opening the pipe earlier could let the check finish first.
    while (Property("persist.vitals_check.reason") != "8")
      std::this_thread::yield();
    int fd = open(thermal_.c_str(), O_WRONLY);
    ASSERT_EQ(write(fd, "45000\n", 6), 6);
    close(fd);
  });
  // The check joins its watchdog before it returns, so the time, which is written after the
  // reason, is in place as well. 45000 is below the limit, hence status 0.
  EXPECT_EQ(RunVitalsCheck(environment_), 0);
  device.join();
  EXPECT_EQ(Log(), std::vector<std::string>{"Stuck at thermal_check"});
  EXPECT_EQ(Property("persist.vitals_check.reason"), "8");
  EXPECT_EQ(Property("persist.vitals_check.time"), "200123456");
}

}  // namespace
}  // namespace ondrel::maintenance
