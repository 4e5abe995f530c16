/*
 * Runs the sensor against a real file in a temporary directory, with a mock clock behind its
 * polling timer. A typical test writes the file, moves the clock by whole or partial intervals and
 * compares the recorded observer calls, in order, with the expected ones. Take hands over the
 * calls recorded so far and empties the list, so a check covers only what happened since the one
 * before.
 */
#include "iot_services/power/inputs/sys_file_temperature_sensor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "iot_services/power/inputs/recording_observer.h"
#include "iot_services/power/int_file_reader.h"

namespace ondrel {
namespace {

namespace config = iot::power::config;
using Calls = std::vector<std::string>;

// Serves both as the configured interval and as the step of the mock clock, so one
// FastForwardBy(kInterval) is exactly one poll.
constexpr base::TimeDelta kInterval = base::TimeDelta::FromMilliseconds(500);

class SysFileTemperatureSensorTest : public testing::Test {
 protected:
  SysFileTemperatureSensorTest() {
    // CHECK and not ASSERT_TRUE, since gtest's fatal assertions cannot be used in a constructor.
    CHECK(dir_.CreateUniqueTempDir());
    // Only the path is chosen here; the file does not exist until a test calls Write.
    path_ = dir_.GetPath().Append("temp").value();
    // Failure lines are logged the first 10 times in a process only.
    ResetIntFileReaderLogCountersForTesting();
  }

  void Write(const std::string& text) {
    ASSERT_TRUE(base::WriteFile(base::FilePath(path_), text));
  }

  config::SysFileTemperatureSensor Config(float scaling_factor = 1000) {
    config::SysFileTemperatureSensor sensor;
    sensor.set_name("soc");
    sensor.set_path(path_);
    sensor.set_polling_interval_ms(kInterval.InMilliseconds());
    sensor.set_scaling_factor(scaling_factor);
    return sensor;
  }

  // The sensor's timer runs on this environment. With MOCK_TIME it advances only through
  // FastForwardBy, so no test waits in real time.
  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  base::ScopedTempDir dir_;
  std::string path_;
  RecordingObserver observer_;
};

TEST_F(SysFileTemperatureSensorTest, ScalingOfTheIntegerInTheFile) {
  Write("45000\n");
  // A factor of 0 leaves the integer unscaled, 0.5 doubles it (45000 / 0.5 = 90000) and a negative
  // one flips the sign.
  const struct {
    float scaling_factor;
    float value;
  } cases[] = {{1000, 45}, {0, 45000}, {0.5f, 90000}, {-1000, -45}};
  for (const auto& c : cases) {
    SysFileTemperatureSensor sensor(Config(c.scaling_factor), &observer_);
    EXPECT_EQ(sensor.GetValue(), c.value) << c.scaling_factor;
  }
}

TEST_F(SysFileTemperatureSensorTest, ReportsChangesOnItsPollsOnly) {
  Write("45000\n");
  SysFileTemperatureSensor sensor(Config(), &observer_);
  EXPECT_EQ(observer_.Take(), (Calls{"changed soc 45", "update"}));

  // The same reading: nothing to tell.
  task_environment_.FastForwardBy(kInterval * 3);
  EXPECT_EQ(observer_.Take(), Calls{});

  // A new reading is seen at the next poll, not before.
  Write("47500");
  task_environment_.FastForwardBy(kInterval / 2);
  // The clock stands at 1750 ms, between the polls at 1500 and 2000.
  EXPECT_EQ(observer_.Take(), Calls{});
  task_environment_.FastForwardBy(kInterval / 2);
  EXPECT_EQ(observer_.Take(), (Calls{"changed soc 47.5", "update"}));
  EXPECT_EQ(sensor.GetValue(), 47.5f);
}

TEST_F(SysFileTemperatureSensorTest, UnreadableFileHasNoValueUntilItRecovers) {
  base::test::ScopedLogCapture log;
  // The file was never written, so the first sample fails and the constructor makes no observer
  // call at all, not even Update.
  SysFileTemperatureSensor sensor(Config(), &observer_);
  EXPECT_EQ(sensor.GetValue(), std::nullopt);
  EXPECT_EQ(observer_.Take(), Calls{});
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Could not read " + path_ + " to string."));

  Write("30000");
  task_environment_.FastForwardBy(kInterval);
  EXPECT_EQ(observer_.Take(), (Calls{"changed soc 30", "update"}));

  // Gone again: the value goes (conditions on it have no result now), and
  // comes back with the file.
  ASSERT_TRUE(base::DeleteFile(base::FilePath(path_)));
  task_environment_.FastForwardBy(kInterval);
  EXPECT_EQ(sensor.GetValue(), std::nullopt);
  // The loss is told by a lone Update, since there is no float to pass.
  EXPECT_EQ(observer_.Take(), Calls{"update"});
  task_environment_.FastForwardBy(kInterval * 2);
  // Still missing on two more polls: the empty sample equals the cached value, so nothing is
  // reported again.
  EXPECT_EQ(observer_.Take(), Calls{});
  Write("31000");
  task_environment_.FastForwardBy(kInterval);
  EXPECT_EQ(observer_.Take(), (Calls{"changed soc 31", "update"}));
}

TEST_F(SysFileTemperatureSensorTest, FilterSeesEveryPoll) {
  Write("10000");
  config::SysFileTemperatureSensor sensor_config = Config();
  // A median over three samples needs two high ones before it moves.
  sensor_config.mutable_filter()->mutable_median_filter()->set_window_size(3);
  SysFileTemperatureSensor sensor(sensor_config, &observer_);
  EXPECT_EQ(observer_.Take(), (Calls{"changed soc 10", "update"}));

  // Unchanged polls feed the filter too: samples 10 10, then a spike
  // 10 10 90 is smoothed away.
  task_environment_.FastForwardBy(kInterval);
  Write("90000");
  task_environment_.FastForwardBy(kInterval);
  EXPECT_EQ(observer_.Take(), Calls{});
  // 10 90 90 -> 90.
  task_environment_.FastForwardBy(kInterval);
  EXPECT_EQ(observer_.Take(), (Calls{"changed soc 90", "update"}));
}

TEST_F(SysFileTemperatureSensorTest, HwmonPathsAreExpanded) {
  const base::FilePath root = dir_.GetPath();
  // hwmon3 is created before hwmon1, so finding hwmon1 below shows sorted order and not creation
  // order.
  for (const char* device : {"hwmon3", "hwmon1"}) {
    ASSERT_TRUE(base::CreateDirectory(root.Append(device)));
    ASSERT_TRUE(
        base::WriteFile(root.Append(device).Append("temp1_input"),
                        device == std::string("hwmon1") ? "41000" : "43000"));
  }
  config::SysFileTemperatureSensor sensor_config = Config();
  sensor_config.set_path(root.Append("hwmon?/temp1_input").value());
  SysFileTemperatureSensor sensor(sensor_config, &observer_);
  EXPECT_EQ(sensor.path(), root.Append("hwmon1/temp1_input").value());
  EXPECT_EQ(sensor.GetValue(), 41.0f);

  // Without a match the path stays as it was given.
  sensor_config.set_path(root.Append("hwmon?/temp9_input").value());
  base::test::ScopedLogCapture log;
  SysFileTemperatureSensor unmatched(sensor_config, &observer_);
  EXPECT_EQ(unmatched.path(), sensor_config.path());
}

TEST_F(SysFileTemperatureSensorTest, IntervalWithoutLengthReadsOnce) {
  // Zero and negative values take the same early return in the constructor: the first reading is
  // still reported, then no timer starts.
  for (int interval_ms : {0, -100}) {
    Write("20000");
    config::SysFileTemperatureSensor sensor_config = Config();
    sensor_config.set_polling_interval_ms(interval_ms);
    base::test::ScopedLogCapture log;
    SysFileTemperatureSensor sensor(sensor_config, &observer_);
    EXPECT_EQ(log.CountContaining("only once"), 1u);
    EXPECT_EQ(observer_.Take(), (Calls{"changed soc 20", "update"}));
    Write("25000");
    task_environment_.FastForwardBy(base::TimeDelta::FromSeconds(10));
    EXPECT_EQ(observer_.Take(), Calls{});
    // An empty task queue shows that the timer was never started, not merely that a poll found
    // nothing new.
    EXPECT_EQ(task_environment_.GetPendingMainThreadTaskCount(), 0u);
  }
}

TEST_F(SysFileTemperatureSensorTest, LongestIntervalDoesNotOverflow) {
  Write("20000");
  config::SysFileTemperatureSensor sensor_config = Config();
  // The largest 32-bit int, about 24.8 days. In microseconds it is about 2.1e12, which only fits
  // because the multiplication is done in 64 bits.
  sensor_config.set_polling_interval_ms(2147483647);
  SysFileTemperatureSensor sensor(sensor_config, &observer_);
  observer_.Take();
  Write("21000");
  const base::TimeDelta interval =
      base::TimeDelta::FromMilliseconds(2147483647);
  // One millisecond short of the interval: a delay shortened by overflow would already have fired.
  task_environment_.FastForwardBy(interval -
                                  base::TimeDelta::FromMilliseconds(1));
  EXPECT_EQ(observer_.Take(), Calls{});
  task_environment_.FastForwardBy(base::TimeDelta::FromMilliseconds(1));
  EXPECT_EQ(observer_.Take(), (Calls{"changed soc 21", "update"}));
}

// The sensor reports from its constructor: an owner that builds it while
// being built itself gets the calls, before it holds the sensor.
class OwnerOfASensor : public InputObserver {
 public:
  explicit OwnerOfASensor(const config::SysFileTemperatureSensor& config) {
    // The first calls arrive inside make_unique, while sensor_ is still null; the assignment
    // happens only after the sensor's constructor has returned. A callback that wants to use
    // sensor_ has to test it first, as Update does.
    sensor_ = std::make_unique<SysFileTemperatureSensor>(config, this);
  }

  void Update() override {
    calls.push_back(sensor_ ? "update, sensor set" : "update, sensor not set");
  }
  void OnFloatInputChanged(const std::string& name, float value) override {
    readings.push_back(value);
  }
  void OnFloatInput(const std::string& name, float value) override {}

  std::vector<std::string> calls;
  std::vector<float> readings;

 private:
  std::unique_ptr<SysFileTemperatureSensor> sensor_;
};

TEST_F(SysFileTemperatureSensorTest, ReportsToAnOwnerStillBeingBuilt) {
  Write("50000");
  OwnerOfASensor owner(Config());
  EXPECT_EQ(owner.calls, Calls{"update, sensor not set"});
  EXPECT_EQ(owner.readings, std::vector<float>{50});
  Write("51000");
  task_environment_.FastForwardBy(kInterval);
  EXPECT_EQ(owner.calls,
            (Calls{"update, sensor not set", "update, sensor set"}));
}

}  // namespace
}  // namespace ondrel
