/*
 * Drives the file-reading clocks under mock time and checks what reaches an observer and what is
 * logged. A test writes raw 64-bit values to a file in a temporary directory, starts a clock on it
 * and moves time forward; reads that fall due hand their batches to the recording observer. An
 * observer is attached before Start and detached before its clock is destroyed.
 */
#include "device/clock_source/clock_source_posix.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "device/clock_source/adjustable_clock_source_posix.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr base::TimeDelta kInterval = base::Seconds(1);

// The values' memory as it stands, in the host's byte order and without separators, so n values
// make 8 * n bytes.
std::string Bytes(const std::vector<int64_t>& timestamps) {
  return std::string(reinterpret_cast<const char*>(timestamps.data()),
                     timestamps.size() * sizeof(int64_t));
}

// Keeps copies of the batches each clock delivers.
class RecordingObserver : public ClockSource::Observer {
 public:
  void OnReferenceTimestamps(const std::vector<int64_t>& timestamps) override {
    reference.push_back(timestamps);
  }
  void OnAdjustingTimestamps(const std::vector<int64_t>& timestamps) override {
    adjusting.push_back(timestamps);
  }
  std::vector<std::vector<int64_t>> reference;
  std::vector<std::vector<int64_t>> adjusting;
};

class ClockSourcePosixTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
    path_ = dir_.GetPath().Append("timestamps");
    // The counters outlast a single test; without the reset the number of throttled log lines
    // would depend on which tests ran before.
    TimestampsReaderPosix::ResetLogCountersForTesting();
  }

  void WriteFile(const std::string& bytes) {
    ASSERT_TRUE(base::WriteFile(path_, bytes));
  }

  // A reference clock on |path_| with the observer attached; it is
  // detached again before the clock goes.
  std::unique_ptr<ClockSourcePosix> MakeClock(int buffer_size) {
    auto clock = std::make_unique<ClockSourcePosix>(path_, buffer_size,
                                                    base::Microseconds(1000));
    clock->AddObserver(&observer_);
    return clock;
  }
  // Takes the clock by value, so it is still alive for RemoveObserver and is destroyed once the
  // call is over.
  void Destroy(std::unique_ptr<ClockSourcePosix> clock) {
    clock->RemoveObserver(&observer_);
  }

  // With mock time nothing waits for real: FastForwardBy moves the clock and runs the timers that
  // fall due on the way.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  base::ScopedTempDir dir_;
  base::FilePath path_;
  RecordingObserver observer_;
};

TEST_F(ClockSourcePosixTest, EachReadDeliversTheWholeTimestampsInTheFile) {
  struct Case {
    const char* name;
    std::string content;
    int buffer_size;
    // Batches, not values: an empty list means the observer was not called at all, which differs
    // from one call with an empty batch.
    std::vector<std::vector<int64_t>> delivered;
  } cases[] = {
      {"full buffer", Bytes({10, 20, 30, 40}), 4, {{10, 20, 30, 40}}},
      {"longer file", Bytes({10, 20, 30, 40, 50, 60}), 4, {{10, 20, 30, 40}}},
      {"trailing partial value", Bytes({10}) + "\x01\x02\x03\x04", 4, {{10}}},
      {"empty file", "", 4, {}},
      {"less than one value", "\x01\x02\x03\x04\x05", 4, {}},
      {"buffer of zero", Bytes({10, 20}), 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The observer is shared by the cases, so the batches of the case before have to go.
    observer_.reference.clear();
    WriteFile(c.content);
    auto clock = MakeClock(c.buffer_size);
    clock->Start(kInterval);
    // One read takes whole 8-byte values up to the buffer size: the 12 bytes of the partial case
    // give one value, the 48 bytes of the longer file the first four.
    env_.FastForwardBy(kInterval);
    EXPECT_EQ(observer_.reference, c.delivered);
    EXPECT_THAT(observer_.adjusting, IsEmpty());
    Destroy(std::move(clock));
  }
}

TEST_F(ClockSourcePosixTest, ReadsOneIntervalAfterStartUntilStopped) {
  WriteFile(Bytes({1}));
  auto clock = MakeClock(8);
  clock->Start(kInterval);
  // One microsecond short of the interval: Start itself delivers nothing.
  env_.FastForwardBy(kInterval - base::Microseconds(1));
  EXPECT_THAT(observer_.reference, IsEmpty());
  env_.FastForwardBy(base::Microseconds(1));
  EXPECT_EQ(observer_.reference.size(), 1u);

  // Each read takes what the file holds now.
  WriteFile(Bytes({2, 3}));
  env_.FastForwardBy(kInterval);
  EXPECT_THAT(observer_.reference.back(), ElementsAre(2, 3));

  clock->Stop();
  env_.FastForwardBy(kInterval * 5);
  EXPECT_EQ(observer_.reference.size(), 2u);

  // A stopped clock ignores a new interval; a started one follows it.
  clock->SetReadingInterval(base::Milliseconds(100));
  env_.FastForwardBy(kInterval);
  EXPECT_EQ(observer_.reference.size(), 2u);
  clock->Start(kInterval);
  // Half of the one-second interval passes without a read. The new interval then gives reads 100,
  // 200 and 300 ms after the change, which takes the count from 2 to 5.
  env_.FastForwardBy(base::Milliseconds(500));
  clock->SetReadingInterval(base::Milliseconds(100));
  env_.FastForwardBy(base::Milliseconds(300));
  EXPECT_EQ(observer_.reference.size(), 5u);
  Destroy(std::move(clock));
}

TEST_F(ClockSourcePosixTest, StartAgainRestartsTheInterval) {
  WriteFile(Bytes({1}));
  auto clock = MakeClock(8);
  clock->Start(kInterval);
  env_.FastForwardBy(base::Milliseconds(700));
  clock->Start(kInterval);
  // Now 1400 ms after the first Start but only 700 ms after the second: had the first timer
  // survived, it would have fired at 1000 ms. The last 300 ms complete the second interval.
  env_.FastForwardBy(base::Milliseconds(700));
  EXPECT_THAT(observer_.reference, IsEmpty());
  env_.FastForwardBy(base::Milliseconds(300));
  EXPECT_EQ(observer_.reference.size(), 1u);
  Destroy(std::move(clock));
}

TEST_F(ClockSourcePosixTest, MissingFileAtStartIsLoggedAndReadLater) {
  base::test::ScopedLogCapture log;
  auto clock = MakeClock(8);
  clock->Start(kInterval);
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_WARNING,
      "ClockSroucePosix not reading timestamps: file path is not valid : " +
          path_.value()));
  env_.FastForwardBy(kInterval * 3);
  EXPECT_THAT(observer_.reference, IsEmpty());

  WriteFile(Bytes({7}));
  clock->Start(kInterval);
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "ClockSourcePosix started reading timestamps."));
  env_.FastForwardBy(kInterval);
  EXPECT_THAT(observer_.reference, ElementsAre(ElementsAre(7)));
  Destroy(std::move(clock));
}

// A running clock whose file goes away keeps its reader: each failed read
// is an error (every 10th is logged) and reaches no observer, and reading
// resumes when the file is back.
TEST_F(ClockSourcePosixTest, FailedReadsAreThrottledAndSkipped) {
  WriteFile(Bytes({7}));
  auto clock = MakeClock(8);
  clock->Start(kInterval);
  ASSERT_TRUE(base::DeleteFile(path_));
  base::test::ScopedLogCapture log;
  clock->Start(kInterval);  // Refused: the old reader goes on.
  // Eleven failed reads: the 1st and the 11th are logged, which gives the two lines counted below.
  // Ten would give one.
  env_.FastForwardBy(kInterval * 11);
  EXPECT_THAT(observer_.reference, IsEmpty());
  EXPECT_EQ(log.CountContaining("Cannot read timestamps from " +
                                path_.value() + ": "),
            2u);
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_ERROR, "Cannot read timestamps from " + path_.value() +
                                  ": " +
                                  logging::SystemErrorCodeToString(ENOENT)));

  WriteFile(Bytes({8, 9}));
  env_.FastForwardBy(kInterval);
  EXPECT_THAT(observer_.reference, ElementsAre(ElementsAre(8, 9)));
  Destroy(std::move(clock));
}

TEST_F(ClockSourcePosixTest, NegativeTimestampsAreLoggedAndPassedOn) {
  base::test::ScopedLogCapture log;
  WriteFile(Bytes({-5, 10, -7}));
  auto clock = MakeClock(3);
  clock->Start(kInterval);
  env_.FastForwardBy(kInterval);
  EXPECT_THAT(observer_.reference, ElementsAre(ElementsAre(-5, 10, -7)));
  // Three values of 8 bytes make the size of 24. The -5 is the first negative value counted, so it
  // is logged; -7 is the second and is not.
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "size: 24 Timestamp -5 overflows"));
  // Every 10th negative value is logged: with two a read, the 11th comes
  // in the 6th read.
  env_.FastForwardBy(kInterval * 5);
  EXPECT_EQ(log.CountContaining(" overflows"), 2u);
  EXPECT_EQ(observer_.reference.size(), 6u);
  Destroy(std::move(clock));
}

TEST_F(ClockSourcePosixTest, OversizedBufferIsLimited) {
  base::test::ScopedLogCapture log;
  ClockSourcePosix clock(path_, 1 << 30, base::Microseconds(1000));
  EXPECT_EQ(clock.GetBufferSize(), TimestampsReaderPosix::kMaxBufferSize);
  EXPECT_EQ(log.CountContaining("is out of range"), 1u);
}

TEST_F(ClockSourcePosixTest, AdjustableClockReadsItsOwnFile) {
  base::test::ScopedLogCapture log;
  // The test puts no file at the last path, and timestamps are read all the same.
  AdjustableClockSourcePosix clock(path_, 4, base::Microseconds(1000),
                                   dir_.GetPath().Append("adjust"));
  clock.AddObserver(&observer_);
  EXPECT_EQ(clock.GetExpectedTickInterval(), base::Microseconds(1000));
  EXPECT_EQ(clock.GetBufferSize(), 4);

  clock.Start(kInterval);
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "AdjustableClockSourcePosix not reading timestamps: "
                           "file path is not valid : " +
                               path_.value()));
  WriteFile(Bytes({3, 4}));
  clock.Start(kInterval);
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_INFO,
      "AdjustableClockSourcePosix started reading timestamps."));
  env_.FastForwardBy(kInterval);
  // The batches arrive through the adjusting callback alone, so an observer can tell the two kinds
  // of clock apart.
  EXPECT_THAT(observer_.adjusting, ElementsAre(ElementsAre(3, 4)));
  EXPECT_THAT(observer_.reference, IsEmpty());
  clock.Stop();
  env_.FastForwardBy(kInterval);
  EXPECT_EQ(observer_.adjusting.size(), 1u);
  clock.RemoveObserver(&observer_);
}

}  // namespace
}  // namespace ondrel
