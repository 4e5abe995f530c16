/*
 * Checks how switches on the process's command line become cached settings and clocks. A test
 * appends its switches before the call that is to read them, because later changes go unseen until
 * a reset. The fixture empties the cache before and after a test, and the scoped command line puts
 * the old switches back.
 */
#include "device/clock_source/clock_source_switches.h"

#include <string>
#include <vector>

#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

class ClockSourceSwitchesTest : public testing::Test {
 protected:
  void SetUp() override { ResetClockSourceSwitchesForTesting(); }
  // Keeps this test's switches from staying in the cache after the command line has been restored.
  void TearDown() override { ResetClockSourceSwitchesForTesting(); }

  void Set(const std::vector<std::pair<std::string, std::string>>& switches) {
    for (const auto& [name, value] : switches)
      command_line_.GetProcessCommandLine()->AppendSwitchASCII(name, value);
  }

  base::test::TaskEnvironment env_;
  base::test::ScopedCommandLine command_line_;
};

TEST_F(ClockSourceSwitchesTest, EachClockNeedsAllThreeSwitches) {
  // The adjusting clock lacks its buffer size and so must be absent, while the reference clock
  // with its full set is unaffected.
  Set({{"reference-timestamps-path", "/dev/ref"},
       {"reference-timestamps-buffer-size", "1000"},
       {"reference-expected-tick-interval-us", "1000"},
       {"adjusting-timestamps-path", "/dev/adj"},
       {"adjusting-expected-tick-interval-us", "1000"}});
  const ClockSourceSwitches& switches = GetClockSourceSwitches();
  ASSERT_TRUE(switches.reference);
  EXPECT_EQ(switches.reference->timestamps_path.value(), "/dev/ref");
  EXPECT_EQ(switches.reference->buffer_size, 1000);
  EXPECT_EQ(switches.reference->expected_tick_interval_us, 1000);
  EXPECT_FALSE(switches.adjusting);
  EXPECT_TRUE(switches.adjustment_path.empty());

  auto reference = CreateReferenceClockSource();
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference->GetExpectedTickInterval(), base::Microseconds(1000));
  EXPECT_EQ(reference->GetBufferSize(), 1000);
  EXPECT_FALSE(CreateAdjustableClockSource());
}

TEST_F(ClockSourceSwitchesTest, UnusableNumbersBecomeZero) {
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  Set({{"adjusting-timestamps-path", "/dev/adj"},
       {"adjusting-timestamps-buffer-size", "-4"},
       {"adjusting-expected-tick-interval-us", "fast"},
       {"clock-adjusting-path", dir.GetPath().Append("absent").value()}});
  // In place before the first read: the parse errors are logged while the cache is being filled,
  // which happens inside the next call.
  base::test::ScopedLogCapture log;
  auto adjusting = CreateAdjustableClockSource();
  ASSERT_TRUE(adjusting);
  // The -4 is an integer but negative, while "fast" is no integer: two different messages, the
  // same 0, and the clock is still created.
  EXPECT_EQ(adjusting->GetBufferSize(), 0);
  EXPECT_EQ(adjusting->GetExpectedTickInterval(), base::TimeDelta());
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_ERROR,
      "--adjusting-timestamps-buffer-size must have a non-negative value"));
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_ERROR,
      "--adjusting-expected-tick-interval-us only accepts integers as "
      "arguments"));
}

// The first read holds for the rest of the process; the reset hook lets
// each test start from its own command line.
TEST_F(ClockSourceSwitchesTest, ReadOncePerProcess) {
  // This call caches the empty result, which is why the switches appended next have no effect
  // until the reset.
  EXPECT_FALSE(GetClockSourceSwitches().reference);
  Set({{"reference-timestamps-path", "/dev/ref"},
       {"reference-timestamps-buffer-size", "8"},
       {"reference-expected-tick-interval-us", "500"}});
  EXPECT_FALSE(GetClockSourceSwitches().reference);
  ResetClockSourceSwitchesForTesting();
  EXPECT_TRUE(GetClockSourceSwitches().reference);
}

}  // namespace
}  // namespace ondrel
