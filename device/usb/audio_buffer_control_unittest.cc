/*
 * Runs the control against plain files in a scratch directory, under a mock clock that moves only
 * when a test says so. Whether the delay file exists when MakeControl() runs decides what can be
 * tested: with it the timers run, without it only the queries and SetInitialDelay() do anything.
 * Tests of sampling and reports therefore write the file first, and then alternate between
 * changing its text and moving the clock. The two parameterized suites need no timers and compare
 * the whole log with a list built from the case.
 */
#include "device/usb/audio_buffer_control.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::LogLines;

// Keeps the means in order of arrival, so a test can check how many notifications came as well as
// their values.
class RecordingObserver : public AudioBufferControl::Observer {
 public:
  void OnAudioBufferDelayComputed(double delay_us) override {
    delays.push_back(delay_us);
  }
  std::vector<double> delays;
};

// The three attributes in a scratch directory, named by the switches.
class AudioBufferControlTest : public testing::Test {
 protected:
  // Names the three files but creates none of them; each test decides which exist, and when.
  AudioBufferControlTest() {
    EXPECT_TRUE(dir_.CreateUniqueTempDir());
    delay_path_ = dir_.GetPath().Append("delay_us");
    size_path_ = dir_.GetPath().Append("size");
    initial_path_ = dir_.GetPath().Append("initial_delay_ms");
    base::CommandLine* command_line = command_line_.GetProcessCommandLine();
    command_line->AppendSwitchPath("audio-buffer-delay-path", delay_path_);
    command_line->AppendSwitchPath("audio-buffer-size-path", size_path_);
    command_line->AppendSwitchPath("audio-initial-delay-path", initial_path_);
  }

  // The observer is not removed again: the control is a local of the test and is gone before
  // observer_ is.
  std::unique_ptr<AudioBufferControl> MakeControl() {
    auto control = std::make_unique<AudioBufferControl>(&metrics_);
    control->AddObserver(&observer_);
    return control;
  }

  // Replaces the whole text. The control opens the file at each sample, so the next tick sees the
  // new value.
  void SetDelay(const std::string& text) {
    ASSERT_TRUE(base::WriteFile(delay_path_, text));
  }

  std::string InitialDelayText() {
    std::string text;
    EXPECT_TRUE(base::ReadFileToString(initial_path_, &text));
    return text;
  }

  // With mock time the 200 ms and 300 s timers fire only inside FastForwardBy(), at exact moments
  // and without real waiting.
  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  base::ScopedTempDir dir_;
  base::FilePath delay_path_;
  base::FilePath size_path_;
  base::FilePath initial_path_;
  base::test::ScopedCommandLine command_line_;
  FakeMetricsLogger metrics_;
  RecordingObserver observer_;
};

// Each attribute read: the file's bytes (none: no file) and what the read
// gives, with the error it logs.
struct ReadCase {
  const char* name;
  std::optional<std::string> content;
  std::optional<int> value;
  // The word "read" picks the message for an unreadable file. Other text is placed after "Got
  // unexpected" in the message for a bad number.
  const char* error;  // After the path: "" for none.
};

// Test names and failures show the case by its name.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// The two zero-padded cases hold the same number and differ only in length, 20 and 21 bytes, so
// they pin the size limit. The empty file can be read but not parsed, hence its different error
// from the absent one. 2147483648 is one more than an int holds.
const ReadCase kReadCases[] = {
    {"Plain", "4250", 4250, ""},
    {"FirstLineOnly", "4250\n17\n", 4250, ""},
    {"Negative", "-12\n", -12, ""},
    {"TwentyBytes", "00000000000000004250", 4250, ""},
    {"TwentyOneBytes", "000000000000000004250", std::nullopt, "read"},
    {"Missing", std::nullopt, std::nullopt, "read"},
    {"Empty", "", std::nullopt, "value=\"\""},
    {"Trailing", "42ms", std::nullopt, "value=\"42ms\""},
    {"LeadingBlank", " 42", std::nullopt, "value=\" 42\""},
    {"TrailingBlank", "42 \n", std::nullopt, "value=\"42 \""},
    {"BeyondInt", "2147483648", std::nullopt, "value=\"2147483648\""},
};

class AudioBufferReadTest : public AudioBufferControlTest,
                            public testing::WithParamInterface<ReadCase> {};

TEST_P(AudioBufferReadTest, ReadsEveryAttributeAlike) {
  const ReadCase& c = GetParam();
  // Built before any of the files exist, so the timers are stopped here and the reads below are
  // the only ones.
  auto control = MakeControl();
  for (const base::FilePath& path : {delay_path_, size_path_, initial_path_}) {
    if (c.content) {
      ASSERT_TRUE(base::WriteFile(path, *c.content));
    } else {
      // DeleteFile() also succeeds when there is nothing to delete, which is the situation here.
      ASSERT_TRUE(base::DeleteFile(path));
    }
  }
  // Starts after MakeControl(), whose warning about the absent delay file would otherwise be in
  // the list.
  base::test::ScopedLogCapture log;
  EXPECT_EQ(control->GetRealtimeDelay(), c.value);
  EXPECT_EQ(control->GetBufferSize(), c.value);
  std::optional<int64_t> initial = control->GetInitialDelay();
  if (c.value) {
    // This attribute is in milliseconds and the result in microseconds, so -12 becomes -12000.
    EXPECT_EQ(initial, int64_t{*c.value} * 1000);
  } else {
    EXPECT_EQ(initial, std::nullopt);
  }
  std::vector<std::string> expected;
  // Goes through the paths in the order of the three calls above, since the comparison of the logs
  // is by position.
  for (const base::FilePath& path : {delay_path_, size_path_, initial_path_}) {
    // Copied into a string so that == below compares text and not pointers.
    const std::string error = c.error;
    if (error == "read") {
      expected.push_back("ERROR: Error in reading from sysfs_file=" +
                         path.value() + ".");
    } else if (!error.empty()) {
      expected.push_back("ERROR: Got unexpected " + error +
                         " from sysfs_file=" + path.value() +
                         ", expected an integer.");
    }
  }
  // For the good values the list is empty, so they must log nothing at all.
  EXPECT_EQ(LogLines(log), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, AudioBufferReadTest, testing::ValuesIn(kReadCases),
    [](const testing::TestParamInfo<ReadCase>& info) {
      // The test framework accepts only letters, digits and underscores in these names, and they
      // must be unique.
      return std::string(info.param.name);
    });

// SetInitialDelay: the delay asked for, the text written (the value the
// success line names) and the clamped/rounded warning.
struct InitialDelayCase {
  const char* name;
  base::TimeDelta delay;
  const char* written;
  // TimeDelta prints itself in seconds, so 20 ms reads as "0.02 s".
  const char* set_to;
  const char* warning;  // "" for none.
};

// Test names and failures show the case by its name.
void PrintTo(const InitialDelayCase& c, std::ostream* os) { *os << c.name; }

// 12.4 ms goes down to 12 and 12.5 up to 13. 4.5 ms lies below the range and ends on its lower
// bound of 5. The infinite delay stays infinite when rounded and is then held to 40. The three
// cases without a warning are whole milliseconds within the range, both bounds included.
const InitialDelayCase kInitialDelayCases[] = {
    {"Whole", base::Milliseconds(20), "20", "0.02 s", ""},
    {"Lowest", base::Milliseconds(5), "5", "0.005 s", ""},
    {"Highest", base::Milliseconds(40), "40", "0.04 s", ""},
    {"RoundsDown", base::Microseconds(12400), "12", "0.012 s",
     "The input initial_delay=0.0124 s is not in a valid range or precision, "
     "clamped/rounded to 0.012 s"},
    {"HalfRoundsUp", base::Microseconds(12500), "13", "0.013 s",
     "The input initial_delay=0.0125 s is not in a valid range or precision, "
     "clamped/rounded to 0.013 s"},
    {"BelowRange", base::Milliseconds(3), "5", "0.005 s",
     "The input initial_delay=0.003 s is not in a valid range or precision, "
     "clamped/rounded to 0.005 s"},
    {"AboveRange", base::Milliseconds(60), "40", "0.04 s",
     "The input initial_delay=0.06 s is not in a valid range or precision, "
     "clamped/rounded to 0.04 s"},
    {"RoundsIntoRange", base::Microseconds(4500), "5", "0.005 s",
     "The input initial_delay=0.0045 s is not in a valid range or precision, "
     "clamped/rounded to 0.005 s"},
    {"Negative", base::Milliseconds(-20), "5", "0.005 s",
     "The input initial_delay=-0.02 s is not in a valid range or precision, "
     "clamped/rounded to 0.005 s"},
    {"Infinite", base::TimeDelta::Max(), "40", "0.04 s",
     "The input initial_delay=inf s is not in a valid range or precision, "
     "clamped/rounded to 0.04 s"},
};

class InitialDelayTest
    : public AudioBufferControlTest,
      public testing::WithParamInterface<InitialDelayCase> {};

TEST_P(InitialDelayTest, WritesTheClampedWholeMilliseconds) {
  const InitialDelayCase& c = GetParam();
  // Longer than some of the texts written over it: without truncation, "5" on top of "25\n" would
  // leave "55\n".
  ASSERT_TRUE(base::WriteFile(initial_path_, "25\n"));
  auto control = MakeControl();
  base::test::ScopedLogCapture log;
  EXPECT_TRUE(control->SetInitialDelay(c.delay));
  // An exact match, so the number is written without a newline.
  EXPECT_EQ(InitialDelayText(), c.written);
  std::vector<std::string> expected;
  // Looks at the first character, which is the terminator when no warning is expected. The warning
  // comes before the success line, as the delay is adjusted before it is written.
  if (*c.warning) expected.push_back(std::string("WARNING: ") + c.warning);
  expected.push_back(std::string("INFO: The initial delay is set to ") +
                     c.set_to);
  EXPECT_EQ(LogLines(log), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Delays, InitialDelayTest, testing::ValuesIn(kInitialDelayCases),
    [](const testing::TestParamInfo<InitialDelayCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(AudioBufferControlTest, InitialDelayIsNeverCreated) {
  auto control = MakeControl();
  base::test::ScopedLogCapture log;
  // 20 ms needs no adjusting, so the two errors are the only lines in the log.
  EXPECT_FALSE(control->SetInitialDelay(base::Milliseconds(20)));
  EXPECT_FALSE(base::PathExists(initial_path_));
  EXPECT_THAT(LogLines(log),
              ElementsAre("ERROR: Cannot write to non-existing sysfs_file=" +
                              initial_path_.value() + ".",
                          "ERROR: Cannot set the initial delay to 0.02 s"));
}

TEST_F(AudioBufferControlTest, UnwritableInitialDelayFails) {
  // A directory passes the check for existence but cannot be opened for writing, so this reaches
  // the second kind of failure. Unlike permission bits, it also works when the tests run as root.
  ASSERT_TRUE(base::CreateDirectory(initial_path_));
  auto control = MakeControl();
  base::test::ScopedLogCapture log;
  EXPECT_FALSE(control->SetInitialDelay(base::Milliseconds(20)));
  EXPECT_THAT(LogLines(log),
              ElementsAre("ERROR: Error in writing 20 to sysfs_file=" +
                              initial_path_.value() + ".",
                          "ERROR: Cannot set the initial delay to 0.02 s"));
}

TEST_F(AudioBufferControlTest, SamplesOnlyWhileSampling) {
  SetDelay("10\n");
  auto control = MakeControl();
  // One second is five ticks of the sample timer, and each of them must do nothing.
  task_environment_.FastForwardBy(base::Seconds(1));
  EXPECT_THAT(observer_.delays, IsEmpty());
  EXPECT_EQ(control->GetAverageDelay(), std::nullopt);

  control->SetSampling(true);
  task_environment_.FastForwardBy(AudioBufferControl::kSampleInterval);
  SetDelay("30\n");
  task_environment_.FastForwardBy(AudioBufferControl::kSampleInterval);
  SetDelay("0\n");  // Skipped: nobody hears of it.
  task_environment_.FastForwardBy(AudioBufferControl::kSampleInterval);
  SetDelay("25\n");
  task_environment_.FastForwardBy(AudioBufferControl::kSampleInterval);
  // Means 10, 20 and 21.67 rounded to whole microseconds.
  EXPECT_THAT(observer_.delays, ElementsAre(10, 20, 22));
  // The samples are 10, 30 and 25, so the sum is 65 and the mean 21.67; the skipped 0 would have
  // brought it to 16.25.
  EXPECT_EQ(control->GetAverageDelay(), 21);  // Truncated.

  control->SetSampling(false);
  task_environment_.FastForwardBy(base::Seconds(1));
  EXPECT_EQ(observer_.delays.size(), 3u);
  // Switching sampling off keeps the window as it was.
  EXPECT_EQ(control->stats().size(), 3u);
}

TEST_F(AudioBufferControlTest, ReportsEveryFiveMinutesAcrossPlaybacks) {
  SetDelay("10\n");
  auto control = MakeControl();
  {
    base::test::ScopedLogCapture log;
    // Reaches the first report exactly, with no sample taken: mean and variance are 0, and the
    // extremes are the placeholders of an empty window.
    task_environment_.FastForwardBy(AudioBufferControl::kReportInterval);
    EXPECT_THAT(
        LogLines(log),
        ElementsAre("INFO: Playback delay: mean: 0, var: 0, min: [-1] = "
                    "9223372036854775807, max: [-1] = -9223372036854775808"));
    EXPECT_THAT(metrics_.events(),
                ElementsAre("Platform.Audio.PlaybackDelay.Average=0",
                            "Platform.Audio.PlaybackDelay.Variance=0"));
  }
  metrics_.Clear();
  control->SetSampling(true);
  for (const char* delay : {"10", "30", "20"}) {
    SetDelay(delay);
    task_environment_.FastForwardBy(AudioBufferControl::kSampleInterval);
  }
  // Must come before the long wait. With sampling on, some 1500 more readings of 20 would push the
  // 10 and the 30 out of the 25 places.
  control->SetSampling(false);
  base::test::ScopedLogCapture log;
  // The three samples used up 600 ms, so this stops right at the second report, 600 s after the
  // start.
  task_environment_.FastForwardBy(AudioBufferControl::kReportInterval -
                                  3 * AudioBufferControl::kSampleInterval);
  // The brackets hold the position of the sample: 10 came first, at 0, and 30 second, at 1. The
  // squared distances from the mean, 100, 100 and 0, make 200 / 3 = 66.6667, which the metric
  // rounds to 67.
  EXPECT_THAT(LogLines(log),
              ElementsAre("INFO: Playback delay: mean: 20, var: 66.6667, "
                          "min: [0] = 10, max: [1] = 30"));
  EXPECT_THAT(metrics_.events(),
              ElementsAre("Platform.Audio.PlaybackDelay.Average=20",
                          "Platform.Audio.PlaybackDelay.Variance=67"));
  // Between playbacks the last window is reported again.
  metrics_.Clear();
  task_environment_.FastForwardBy(AudioBufferControl::kReportInterval);
  EXPECT_THAT(metrics_.events(),
              ElementsAre("Platform.Audio.PlaybackDelay.Average=20",
                          "Platform.Audio.PlaybackDelay.Variance=67"));
}

TEST_F(AudioBufferControlTest, HugeVarianceIsHeldToTheIntRange) {
  // The two ends of the int range lie 2147483647.5 from their mean of -0.5, so the variance is
  // about 4.6e18, far beyond an int.
  SetDelay("-2147483648");
  auto control = MakeControl();
  control->SetSampling(true);
  task_environment_.FastForwardBy(AudioBufferControl::kSampleInterval);
  SetDelay("2147483647");
  task_environment_.FastForwardBy(AudioBufferControl::kSampleInterval);
  control->SetSampling(false);
  metrics_.Clear();
  // The samples took 400 ms, so this passes the 300 s mark once and gives a single report.
  task_environment_.FastForwardBy(AudioBufferControl::kReportInterval);
  // A mean of -0.5 rounds away from zero.
  EXPECT_THAT(metrics_.events(),
              ElementsAre("Platform.Audio.PlaybackDelay.Average=-1",
                          "Platform.Audio.PlaybackDelay.Variance=2147483647"));
}

TEST_F(AudioBufferControlTest, WithoutADelayAttributeOnlyQueriesWork) {
  ASSERT_TRUE(base::WriteFile(size_path_, "4096\n"));
  // Opened before the control is built, to catch the warning from its constructor.
  base::test::ScopedLogCapture log;
  auto control = MakeControl();
  EXPECT_THAT(LogLines(log),
              ElementsAre("WARNING: AudioBufferControl not reading the delay "
                          "values: file path is not valid : " +
                          delay_path_.value()));
  control->SetSampling(true);
  SetDelay("10\n");  // Too late: the timers are gone for good.
  // Long enough for two reports and 3000 samples if either timer were still running.
  task_environment_.FastForwardBy(AudioBufferControl::kReportInterval * 2);
  EXPECT_THAT(observer_.delays, IsEmpty());
  EXPECT_THAT(metrics_.events(), IsEmpty());
  EXPECT_EQ(control->GetBufferSize(), 4096);
  // The query opens the file itself, so it finds the one written after construction.
  EXPECT_EQ(control->GetRealtimeDelay(), 10);
}

}  // namespace
}  // namespace ondrel
