/*
 * Tests the time format with a table, and the monitor from update to log buffer. The fixture
 * redirects the device log to a temporary directory before it creates a monitor, then tests send
 * updates, let the mock clock reach the save timer and parse the JSON read back from the log.
 * Because time moves only when a test moves it, expected timestamps can be compared exactly.
 */
#include "state_monitor/state_monitor.h"

#include <time.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json/json_reader.h"
#include "base/strings/string_number_conversions.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/scoped_time_zone.h"
#include "base/test/task_environment.h"
#include "base/values.h"
#include "gtest/gtest.h"
#include "platform/device_log/device_log_reader.h"

namespace ondrel {
namespace {

constexpr int kStateBuffer = 7;

// A date that does not convert fails the running test, but a time is still returned and the test
// goes on.
base::Time UtcTime(int year, int month, int day, int hour, int minute,
                   int second, int millisecond) {
  base::Time::Exploded exploded;
  exploded.year = year;
  exploded.month = month;
  exploded.day_of_month = day;
  exploded.hour = hour;
  exploded.minute = minute;
  exploded.second = second;
  exploded.millisecond = millisecond;
  base::Time time;
  EXPECT_TRUE(base::Time::FromUTCExploded(exploded, &time));
  return time;
}

// POSIX zone strings count offsets west of Greenwich as positive, so "<+0530>-5:30" is ahead of
// UTC and "<-08>8" is behind. 22:05 plus 5:30 is 03:35 on the next day; 03:00 on 1 January minus
// 8:00 is 19:00 on 31 December. Both rows show that the date follows local time while the bracket
// stays in UTC.
TEST(FormatStateTimeTest, LocalTimeThenUtcHourAndMinute) {
  const struct {
    const char* zone;
    base::Time time;
    const char* expected;
  } kCases[] = {
      {"UTC0", UtcTime(2026, 3, 7, 22, 5, 9, 42),
       "03-07 22:05:09.042 (22:05 UTC)"},
      {"<+0530>-5:30", UtcTime(2026, 3, 7, 22, 5, 9, 42),
       "03-08 03:35:09.042 (22:05 UTC)"},
      {"<-08>8", UtcTime(2026, 1, 1, 3, 0, 0, 999),
       "12-31 19:00:00.999 (03:00 UTC)"},
  };
  for (const auto& c : kCases) {
    base::test::ScopedTimeZone zone(c.zone);
    EXPECT_EQ(FormatStateTime(c.time), c.expected) << c.zone;
  }
}

class StateMonitorTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log_dir_.CreateUniqueTempDir());
    // Set before the monitor exists, so that its saves go to the temporary directory.
    log_dir_override_.emplace("DEVICE_LOG_DIR", log_dir_.GetPath().value());
    monitor_ = StateMonitor::CreateForTesting();
  }
  void TearDown() override {
    // Posted updates and saves hold a raw pointer to the monitor, so they have to run before it is
    // destroyed.
    task_environment_.RunUntilIdle();
    monitor_.reset();
  }

  void Update(const std::string& key, const std::string& value, int type) {
    monitor_->UpdateStateInternal("DockAudio", key, value, base::Time::Now(),
                                  type);
  }

  // Lets the save timer fire and the save run; returns the record that
  // this process's lines of the buffer hold.
  base::Value::Dict SavedRecord() {
    // Five seconds is one save interval, so each call covers one tick of the timer. The tick only
    // posts the save to the monitor's runner; running until idle lets that task finish before the
    // buffer is read.
    task_environment_.FastForwardBy(base::Seconds(5));
    task_environment_.RunUntilIdle();
    std::string text;
    for (const std::string& line :
         device_log::ReadMessages(kStateBuffer, getpid())) {
      text += line + "\n";
    }
    std::optional<base::Value::Dict> record = base::JSONReader::ReadDict(text);
    EXPECT_TRUE(record) << text;
    return record ? std::move(*record) : base::Value::Dict();
  }

  // Index 0 is the text and index 1 the formatted time. FindList takes the key whole, so the dot
  // in "DockAudio.Mute" does not descend into a nested dictionary. A missing or malformed entry
  // yields a marker that shows up in the failed comparison.
  static std::string Text(const base::Value::Dict& dict, const std::string& key,
                          size_t index) {
    const base::Value::List* entry = dict.FindList(key);
    if (!entry || entry->size() != 2) return "<missing " + key + ">";
    return (*entry)[index].GetString();
  }

  // Declared first, so it exists before the monitor's timer and task runner are made and is
  // destroyed after the other members.
  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  base::ScopedTempDir log_dir_;
  std::optional<base::ScopedEnvironmentVariableOverride> log_dir_override_;
  std::unique_ptr<StateMonitor> monitor_;
};

TEST_F(StateMonitorTest, SavedRecordHoldsStatesAndHistory) {
  const base::Time created = base::Time::Now();
  // Moves the clock without running the timer. The updates are stamped at 1.5 s, and the 5 s step
  // in SavedRecord ends at 6.5 s, passing the tick at 5 s but not the one at 10 s.
  task_environment_.AdvanceClock(base::Milliseconds(1500));
  Update("AmpPowered", "1", StateMonitor::kOldAndNewValue);
  Update("HostVolume", "40", StateMonitor::kNoHistory);
  Update("HostVolume", "41", StateMonitor::kNewValue);
  base::Value::Dict record = SavedRecord();

  EXPECT_EQ(Text(record, "_Created", 0), "");
  EXPECT_EQ(Text(record, "_Created", 1), FormatStateTime(created));
  // Written by the save the timer ran 5 s after the monitor was made.
  EXPECT_EQ(Text(record, "_LastUpdated", 1),
            FormatStateTime(created + base::Seconds(5)));
  EXPECT_EQ(Text(record, "_PID", 0), base::NumberToString(getpid()));
  EXPECT_EQ(Text(record, "DockAudio.AmpPowered", 0), "1");
  EXPECT_EQ(Text(record, "DockAudio.HostVolume", 0), "41");
  EXPECT_EQ(Text(record, "DockAudio.HostVolume", 1),
            FormatStateTime(created + base::Milliseconds(1500)));
  const base::Value::Dict* history = record.FindDict("DockAudio._History");
  ASSERT_TRUE(history);
  EXPECT_EQ(history->size(), 2u);
  // The first value of a key has an empty old value.
  EXPECT_EQ(Text(*history, "01", 0), "AmpPowered: ->1");
  EXPECT_EQ(Text(*history, "02", 0), "HostVolume: 41");
  // The six are _Created, _LastUpdated, _PID, the two DockAudio states and DockAudio._History. The
  // kNoHistory update left no trace in the history but did set the old value that 41 was compared
  // with.
  EXPECT_EQ(record.size(), 6u);
}

TEST_F(StateMonitorTest, EqualValueRefreshesTimeWithoutHistory) {
  Update("Mute", "on", StateMonitor::kNewValue);
  task_environment_.AdvanceClock(base::Seconds(2));
  const base::Time later = base::Time::Now();
  // Neither history type records an equal value, so only the first update leaves an entry, while
  // the state takes the time of the last one.
  Update("Mute", "on", StateMonitor::kNewValue);
  Update("Mute", "on", StateMonitor::kOldAndNewValue);
  base::Value::Dict record = SavedRecord();
  EXPECT_EQ(Text(record, "DockAudio.Mute", 1), FormatStateTime(later));
  const base::Value::Dict* history = record.FindDict("DockAudio._History");
  ASSERT_TRUE(history);
  EXPECT_EQ(history->size(), 1u);
  EXPECT_EQ(Text(*history, "01", 0), "Mute: on");
}

TEST_F(StateMonitorTest, HistoryKeepsTheNewestThirtyInOrder) {
  // The 31 updates make 31 entries, one over the limit. The oldest, "Volume: ->1", is dropped and
  // the rest are renumbered, so "01" is the second update.
  for (int i = 1; i <= 31; ++i) {
    Update("Volume", base::NumberToString(i), StateMonitor::kOldAndNewValue);
  }
  base::Value::Dict record = SavedRecord();
  const base::Value::Dict* history = record.FindDict("DockAudio._History");
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 30u);
  EXPECT_EQ(Text(*history, "01", 0), "Volume: 1->2");
  EXPECT_EQ(Text(*history, "30", 0), "Volume: 30->31");
  EXPECT_EQ(Text(record, "DockAudio.Volume", 0), "31");
}

TEST_F(StateMonitorTest, EachSaveReplacesTheLastOne) {
  Update("Route", "speaker", StateMonitor::kNoHistory);
  SavedRecord();
  Update("Route", "headset", StateMonitor::kNoHistory);
  base::Value::Dict record = SavedRecord();
  EXPECT_EQ(Text(record, "DockAudio.Route", 0), "headset");
  std::vector<std::string> lines =
      device_log::ReadMessages(kStateBuffer, getpid());
  // The outer brace of a pretty-printed record stands alone on its line, so one such line means
  // one record. A save that appended instead of replacing would leave two.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "{"), 1);
  for (const device_log::Record& line : device_log::ReadBuffer(kStateBuffer)) {
    EXPECT_EQ(line.priority, 6);
    EXPECT_EQ(line.tag, "");
  }
}

}  // namespace
}  // namespace ondrel
