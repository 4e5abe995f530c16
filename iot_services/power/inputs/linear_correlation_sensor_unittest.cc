/*
 * Checks the linear correlation sensor with real files in a temporary directory and a mock clock.
 * Each test writes numbers to files, builds the sensor from a config that points at them, and
 * compares its sum and the calls kept by the recording observer. To feed in a new reading, a test
 * rewrites a file and moves the clock on by one polling interval. Take() empties the record, so an
 * expectation covers just the calls since the previous Take(). The virtual sensors at the end need
 * neither files nor clock.
 */
#include "iot_services/power/inputs/linear_correlation_sensor.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "iot_services/power/inputs/recording_observer.h"
#include "iot_services/power/int_file_reader.h"
#include "iot_services/power/inputs/virtual_sensor.h"

namespace ondrel {
namespace {

namespace config = iot::power::config;
using Calls = std::vector<std::string>;

constexpr base::TimeDelta kInterval = base::TimeDelta::FromMilliseconds(100);

class LinearCorrelationSensorTest : public testing::Test {
 protected:
  LinearCorrelationSensorTest() {
    CHECK(dir_.CreateUniqueTempDir());
    // Failure lines are logged the first 10 times in a process only.
    ResetIntFileReaderLogCountersForTesting();
  }

  std::string Path(const std::string& name) {
    return dir_.GetPath().Append(name).value();
  }
  // Returns void because ASSERT_TRUE needs that; a failed write leaves this helper, and the
  // calling test runs on.
  void Write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(base::WriteFile(base::FilePath(Path(name)), text));
  }

  // Each pair is a coefficient and a file name, which also names the input. The file need not
  // exist yet.
  config::LinearCorrelationSensor Config(
      const std::vector<std::pair<float, std::string>>& inputs) {
    config::LinearCorrelationSensor sensor;
    sensor.set_name("skin");
    for (const auto& [coefficient, file] : inputs) {
      config::CorrelatedInput* input = sensor.add_correlated_inputs();
      input->set_coefficient(coefficient);
      input->mutable_sensor()->set_name(file);
      input->mutable_sensor()->set_path(Path(file));
      input->mutable_sensor()->set_polling_interval_ms(
          kInterval.InMilliseconds());
    }
    return sensor;
  }

  // Declared first, so it is built before the other members and outlives them.
  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  base::ScopedTempDir dir_;
  RecordingObserver observer_;
};

TEST_F(LinearCorrelationSensorTest, WeightedSumReportedOnceWhenBuilt) {
  Write("a", "40");
  Write("b", "10");
  Write("c", "-8");
  // Sums by hand: 0.5 * 40 + 2 * 10 = 40, and -1.5 * 10 + 0.25 * -8 = -17. An empty list still has
  // a sum, 0.
  const struct {
    std::vector<std::pair<float, std::string>> inputs;
    float sum;
  } cases[] = {
      {{{0.5f, "a"}, {2, "b"}}, 40},
      {{{1, "a"}}, 40},
      {{{-1.5f, "b"}, {0.25f, "c"}}, -17},
      {{{0, "a"}, {0, "b"}}, 0},
      {{}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sum);
    LinearCorrelationSensor sensor(Config(c.inputs), &observer_);
    EXPECT_EQ(sensor.GetValue(), c.sum);
    // The file sensors' own reports while they are built are not passed on.
    std::ostringstream changed;
    // Streamed as RecordingObserver streams it, so both sides print 40.0f as "40".
    changed << "changed skin " << c.sum;
    EXPECT_EQ(observer_.Take(), (Calls{changed.str(), "update"}));
  }
}

TEST_F(LinearCorrelationSensorTest, WithoutInputsNothingMoves) {
  LinearCorrelationSensor sensor(Config({}), &observer_);
  observer_.Take();
  task_environment_.FastForwardBy(kInterval * 10);
  EXPECT_EQ(observer_.Take(), Calls{});
}

TEST_F(LinearCorrelationSensorTest, EveryReportOfAnInputIsPassedOn) {
  Write("a", "40");
  Write("b", "10");
  LinearCorrelationSensor sensor(Config({{0.5f, "a"}, {2, "b"}}), &observer_);
  observer_.Take();

  // a: 40 -> 44 and b: 10 -> 9 in the same poll: two reports, the first
  // with only a's change in it.
  Write("a", "44");
  // 0.5 * 44 + 2 * 10 = 42, then 0.5 * 44 + 2 * 9 = 40. The end sum equals the one at the start,
  // so the record is what shows the change.
  Write("b", "9");
  task_environment_.FastForwardBy(kInterval);
  EXPECT_EQ(observer_.Take(),
            (Calls{"changed skin 42", "update", "changed skin 40", "update"}));
  EXPECT_EQ(sensor.GetValue(), 40.0f);
}

TEST_F(LinearCorrelationSensorTest, UnreadableInputKeepsTheLastSum) {
  Write("a", "40");
  base::test::ScopedLogCapture log;
  // One unreadable input leaves no sum at all, not a partial 40 from "a".
  LinearCorrelationSensor missing_at_start(Config({{1, "a"}, {1, "b"}}),
                                           &observer_);
  EXPECT_EQ(missing_at_start.GetValue(), std::nullopt);
  EXPECT_EQ(observer_.Take(), Calls{});

  Write("b", "2");
  task_environment_.FastForwardBy(kInterval);
  EXPECT_EQ(missing_at_start.GetValue(), 42.0f);
  EXPECT_EQ(observer_.Take(), (Calls{"changed skin 42", "update"}));

  // Losing a file later is different: the sum 42 stays, and nothing is reported.
  ASSERT_TRUE(base::DeleteFile(base::FilePath(Path("b"))));
  task_environment_.FastForwardBy(kInterval);
  EXPECT_EQ(missing_at_start.GetValue(), 42.0f);
  EXPECT_EQ(observer_.Take(), Calls{});
}

TEST(VirtualSensorTest, FloatConstantReportsWhenBuiltAndSet) {
  RecordingObserver observer;
  FloatVirtualSensor sensor("offset", &observer, 2.5f);
  EXPECT_EQ(observer.Take(), Calls{"input offset 2.5"});
  // Setting the value it already has is reported again.
  sensor.SetValue(2.5f);
  sensor.SetValue(-21);
  EXPECT_EQ(observer.Take(), (Calls{"input offset 2.5", "input offset -21"}));
  EXPECT_EQ(sensor.GetValue(), -21.0f);

  BoolVirtualSensor flag(true);
  EXPECT_EQ(flag.GetValue(), true);
  flag.SetValue(false);
  EXPECT_EQ(flag.GetValue(), false);
}

}  // namespace
}  // namespace ondrel
