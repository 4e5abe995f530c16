#include "device/clock_source/adjustable_clock_source_posix.h"

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::IsEmpty;

constexpr float kStep = AdjustableClockSource::kAdjustmentStepPpm;
constexpr int kIntMax = std::numeric_limits<int>::max();

class RecordingAdjustmentObserver
    : public AdjustableClockSource::AdjustmentObserver {
 public:
  void OnAdjustment(float ppm) override { ppms.push_back(ppm); }
  std::vector<float> ppms;
};

TEST(ParseClockAdjustmentTest, ReadsTheLeadingSignedNumber) {
  struct Case {
    std::string text;
    int units;
  } cases[] = {
      {"-25\n", -25},        {"1675", 1675},    {"  \t+17abc", 17},
      {"0", 0},              {"", 0},           {"abc", 0},
      {"-", 0},              {"- 5", 0},        {"12 34", 12},
      {"9999999999999999", kIntMax},
      {"-9999999999999999", std::numeric_limits<int>::min()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseClockAdjustment(c.text), c.units) << '"' << c.text << '"';
  }
}

class AdjustableClockSourcePosixTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
    adjustment_path_ = dir_.GetPath().Append("adjustment");
    AdjustableClockSourcePosix::ResetLogCountersForTesting();
  }
  void TearDown() override {
    if (clock_) clock_->RemoveAdjustmentObserver(&observer_);
  }

  // A clock whose adjustment file starts with |content|.
  AdjustableClockSourcePosix& MakeClock(const std::string& content) {
    EXPECT_TRUE(base::WriteFile(adjustment_path_, content));
    return MakeClockOn(adjustment_path_);
  }
  AdjustableClockSourcePosix& MakeClockOn(const base::FilePath& path) {
    if (clock_) clock_->RemoveAdjustmentObserver(&observer_);
    clock_ = std::make_unique<AdjustableClockSourcePosix>(
        dir_.GetPath().Append("timestamps"), 1000, base::Microseconds(1000),
        path);
    clock_->AddAdjustmentObserver(&observer_);
    return *clock_;
  }

  std::string FileText() {
    std::string text;
    EXPECT_TRUE(base::ReadFileToString(adjustment_path_, &text));
    return text;
  }

  base::test::TaskEnvironment env_;
  base::ScopedTempDir dir_;
  base::FilePath adjustment_path_;
  RecordingAdjustmentObserver observer_;
  std::unique_ptr<AdjustableClockSourcePosix> clock_;
};

TEST_F(AdjustableClockSourcePosixTest, StartsFromTheFilesAdjustment) {
  AdjustableClockSourcePosix& clock = MakeClock("-25\n");
  EXPECT_EQ(clock.GetAdjustmentStepPpm(), 0.0597076416015625f);
  EXPECT_THAT(clock.GetAdjustmentPpm(), FloatEq(-25 * kStep));
  EXPECT_NEAR(clock.GetAdjustmentPpm(), -1.4927, 1e-4);
  // Only the first 16 bytes are read, and the text ends at a NUL.
  EXPECT_EQ(MakeClock(std::string(16, '0') + "7").GetAdjustmentPpm(), 0);
  EXPECT_THAT(MakeClock(std::string("8\0" "9", 3)).GetAdjustmentPpm(),
              FloatEq(8 * kStep));
}

// The file always holds exactly the decimal text of the newest unit count.
TEST_F(AdjustableClockSourcePosixTest, WritesTheNearestUnitCount) {
  AdjustableClockSourcePosix& clock = MakeClock("-123456789\n");
  struct Step {
    float ppm;
    std::string text;
  } steps[] = {
      {100, "1675"},  // 1674.83 units.
      {-100, "-1675"},
      {5, "84"},      // 83.74 units.
      {0, "0"},
      {-0.06f, "-1"},
  };
  for (const Step& step : steps) {
    clock.SetAdjustment(step.ppm);
    EXPECT_EQ(FileText(), step.text) << step.ppm;
  }
  EXPECT_THAT(observer_.ppms,
              ElementsAre(FloatEq(1675 * kStep), FloatEq(-1675 * kStep),
                          FloatEq(84 * kStep), 0, FloatEq(-kStep)));
  EXPECT_NEAR(observer_.ppms[0], 100.0103, 1e-4);
}

TEST_F(AdjustableClockSourcePosixTest, LargeChangesAreLogged) {
  AdjustableClockSourcePosix& clock = MakeClock("0");
  base::test::ScopedLogCapture log;
  clock.SetAdjustment(100);
  clock.SetAdjustment(105);   // A change of 5 ppm is not worth a line...
  clock.SetAdjustment(3000);
  clock.SetAdjustment(3005);  // ...unless the pitch change is audible.
  clock.SetAdjustment(-20);
  EXPECT_THAT(
      log.messages(),
      ElementsAre("new_adjustment=100.01 ppm, delta=+100.01 ppm, "
                  "predicted=999.9 us (~1000 us)",
                  "new_adjustment=3000.01 ppm, delta=+2895.04 ppm, "
                  "predicted=997.009 us (~1000 us), [AUDIBLE PITCH CHANGE]",
                  "new_adjustment=3005.03 ppm, delta=+5.01538 ppm, "
                  "predicted=997.004 us (~1000 us), [AUDIBLE PITCH CHANGE]",
                  "new_adjustment=-20.0021 ppm, delta=-3025.03 ppm, "
                  "predicted=1000.02 us (~1000 us)"));
}

// 0.03 ppm is 0.50245 units: the file alternates between 1 and 0 while the
// residue carries the rest (-0.4976, 0.0049, -0.4927, ...).
TEST_F(AdjustableClockSourcePosixTest, ResidueCarriesTheFraction) {
  AdjustableClockSourcePosix& clock = MakeClock("0");
  std::vector<std::string> texts;
  for (int i = 0; i < 6; ++i) {
    clock.SetAdjustment(0.03f);
    texts.push_back(FileText());
  }
  EXPECT_THAT(texts, ElementsAre("1", "0", "1", "0", "1", "0"));
  EXPECT_THAT(observer_.ppms, ElementsAre(kStep, 0, kStep, 0, kStep, 0));
}

TEST_F(AdjustableClockSourcePosixTest, SameUnitCountWritesNothing) {
  AdjustableClockSourcePosix& clock = MakeClock("0\n");
  base::test::ScopedLogCapture log;
  clock.SetAdjustment(0.02f);  // 0.335 units: still 0.
  EXPECT_EQ(FileText(), "0\n");
  EXPECT_THAT(observer_.ppms, IsEmpty());
  EXPECT_THAT(log.messages(), IsEmpty());
  clock.SetAdjustment(0.02f);  // With the residue, 0.67 units: 1.
  EXPECT_EQ(FileText(), "1");
  EXPECT_THAT(observer_.ppms, ElementsAre(kStep));
}

TEST_F(AdjustableClockSourcePosixTest, DryRunComputesAndLogsButKeepsTheFile) {
  AdjustableClockSourcePosix& clock = MakeClock("7\n");
  base::test::ScopedLogCapture log;
  clock.SetDryRun(true);
  clock.SetDryRun(true);
  clock.SetAdjustment(1);
  EXPECT_EQ(FileText(), "7\n");
  EXPECT_THAT(clock.GetAdjustmentPpm(), FloatEq(17 * kStep));
  EXPECT_THAT(observer_.ppms, ElementsAre(FloatEq(17 * kStep)));
  clock.SetDryRun(false);
  clock.SetAdjustment(2);
  EXPECT_EQ(FileText(), "33");
  EXPECT_THAT(log.messages(),
              ElementsAre("Clock adjustment dry run enabled",
                          "[DRY_RUN] new_adjustment=1.01503 ppm, "
                          "delta=+0.597076 ppm, predicted=999.999 us "
                          "(~1000 us)",
                          "Clock adjustment dry run disabled"));
}

TEST_F(AdjustableClockSourcePosixTest, MissingFileNeverAdjusts) {
  base::test::ScopedLogCapture log;
  AdjustableClockSourcePosix& clock =
      MakeClockOn(dir_.GetPath().Append("absent"));
  const std::string warning = "Clock adjustment file path is not valid : " +
                              dir_.GetPath().Append("absent").value();
  EXPECT_THAT(log.messages(), ElementsAre(warning));
  for (int call = 1; call <= 21; ++call) clock.SetAdjustment(100);
  // Calls 1, 11 and 21 log.
  EXPECT_EQ(log.CountContaining(warning), 4u);
  EXPECT_EQ(clock.GetAdjustmentPpm(), 0);
  EXPECT_THAT(observer_.ppms, IsEmpty());
  EXPECT_FALSE(base::PathExists(dir_.GetPath().Append("absent")));
}

// A value that is not a number is refused without touching the residue.
TEST_F(AdjustableClockSourcePosixTest, NonFiniteValuesAreRefused) {
  AdjustableClockSourcePosix& clock = MakeClock("5");
  base::test::ScopedLogCapture log;
  clock.SetAdjustment(std::numeric_limits<float>::quiet_NaN());
  clock.SetAdjustment(std::numeric_limits<float>::infinity());
  EXPECT_EQ(FileText(), "5");
  EXPECT_THAT(observer_.ppms, IsEmpty());
  // Every 10th such call logs.
  EXPECT_THAT(log.messages(), ElementsAre("Ignoring a clock adjustment of "
                                          "nan ppm"));
  clock.SetAdjustment(0.04f);  // 0.67 units: the residue is still 0.
  EXPECT_EQ(FileText(), "1");
}

// No trim beyond 5000 ppm either way reaches the file: a larger value
// writes the largest whole unit count inside the limit, 83741 units
// (4999.98 ppm), and carries no fraction.
TEST_F(AdjustableClockSourcePosixTest, TrimStopsAtItsLimit) {
  const struct {
    float ppm;
    const char* text;
    bool limited;
  } cases[] = {
      {4999.9f, "83740", false},
      {5000, "83741", false},  // 83741.375 units, rounded down.
      {5000.1f, "83741", true},
      {-5000.1f, "-83741", true},
      {1e30f, "83741", true},
      {-std::numeric_limits<float>::max(), "-83741", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ppm);
    AdjustableClockSourcePosix& clock = MakeClock("0");
    AdjustableClockSourcePosix::ResetLogCountersForTesting();
    base::test::ScopedLogCapture log;
    clock.SetAdjustment(c.ppm);
    EXPECT_EQ(FileText(), c.text);
    EXPECT_LE(std::fabs(clock.GetAdjustmentPpm()),
              AdjustableClockSource::kMaxAdjustmentPpm);
    EXPECT_EQ(log.CountContaining("ppm is beyond the limit of 5000 ppm; "
                                  "limited to it"),
              c.limited ? 1u : 0u);
  }
  // Nothing of the cut-off part is carried into the next call.
  AdjustableClockSourcePosix& clock = MakeClock("0");
  clock.SetAdjustment(1e9f);
  clock.SetAdjustment(0.04f);
  EXPECT_EQ(FileText(), "1");
}

// A request within the limit is never beyond it, also when the fraction
// carried from the call before rounds it to a unit count past the limit
// (5000 ppm is 83741.375 units: every second call at it reaches 83741.75).
// Only requests past the limit are logged, every 10th.
TEST_F(AdjustableClockSourcePosixTest, RequestsAtTheLimitAreNotBeyondIt) {
  const struct {
    float ppm;
    const char* text;
    size_t lines;  // Of 20 calls.
  } cases[] = {
      {5000, "83741", 0},
      {-5000, "-83741", 0},
      {4999.99f, "83741", 0},
      {5000.01f, "83741", 2},
      {-5000.01f, "-83741", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ppm);
    AdjustableClockSourcePosix& clock = MakeClock("0");
    AdjustableClockSourcePosix::ResetLogCountersForTesting();
    base::test::ScopedLogCapture log;
    for (int i = 0; i < 20; ++i) {
      clock.SetAdjustment(c.ppm);
      ASSERT_EQ(FileText(), c.text) << "call " << i;
    }
    EXPECT_EQ(log.CountContaining("is beyond the limit of 5000 ppm"),
              c.lines);
  }
}

// Device files stand in for a driver that refuses: /dev/full fails every
// write, /dev/null accepts writes but cannot be truncated, and a FIFO
// cannot be read at an offset.
TEST_F(AdjustableClockSourcePosixTest, WriteFailureKeepsTheOldValue) {
  if (!base::PathExists(base::FilePath("/dev/full"))) GTEST_SKIP();
  base::test::ScopedLogCapture log;
  AdjustableClockSourcePosix& clock = MakeClockOn(base::FilePath("/dev/full"));
  clock.SetAdjustment(100);
  clock.SetAdjustment(100);  // The same count is tried again.
  EXPECT_EQ(log.CountContaining("Cannot write clock adjustment: " +
                                logging::SystemErrorCodeToString(ENOSPC)),
            2u);
  EXPECT_EQ(clock.GetAdjustmentPpm(), 0);
  EXPECT_THAT(observer_.ppms, IsEmpty());
}

TEST_F(AdjustableClockSourcePosixTest, TruncateFailureIsLoggedAndApplied) {
  base::test::ScopedLogCapture log;
  AdjustableClockSourcePosix& clock = MakeClockOn(base::FilePath("/dev/null"));
  clock.SetAdjustment(100);
  EXPECT_EQ(log.CountContaining("Cannot truncate the clock adjustment file."),
            1u);
  EXPECT_THAT(observer_.ppms, ElementsAre(FloatEq(1675 * kStep)));
  EXPECT_THAT(clock.GetAdjustmentPpm(), FloatEq(1675 * kStep));
}

TEST_F(AdjustableClockSourcePosixTest, UnreadableFileStartsFromZero) {
  const base::FilePath fifo = dir_.GetPath().Append("fifo");
  ASSERT_EQ(mkfifo(fifo.value().c_str(), 0600), 0);
  base::test::ScopedLogCapture log;
  AdjustableClockSourcePosix& clock = MakeClockOn(fifo);
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Cannot read clock adjustment: " +
                               logging::SystemErrorCodeToString(ESPIPE)));
  EXPECT_EQ(clock.GetAdjustmentPpm(), 0);
}

}  // namespace
}  // namespace ondrel
