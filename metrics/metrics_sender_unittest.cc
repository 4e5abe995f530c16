/*
 * Writes sample files by hand, lets a sender collect them and checks what reaches the fake
 * receivers and the process's histograms. Time is mocked, so whole intervals pass at once. The
 * sequence of the test is the main one here. A direct CollectEvents() call therefore posts its
 * samples to the sender's sequence, and a test has to run the environment until idle before it
 * looks at the results.
 */
#include "metrics/metrics_sender.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "base/memory/weak_ptr.h"
#include "base/metrics/histogram.h"
#include "base/metrics/statistics_recorder.h"
#include "base/test/metrics/histogram_tester.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "components/metrics/metric_sample_file.h"
#include "gtest/gtest.h"
#include "metrics/fake_service_metrics_recorder.h"
#include "metrics/iot_stability_provider.h"
#include "metrics/peer_histograms.h"

namespace ondrel {
namespace {

using base::TimeDelta;
using Calls = std::vector<std::string>;

// One record of the sample file: length (counting itself), keyword, NUL,
// value, NUL.
std::string Record(const std::string& keyword, const std::string& value) {
  // The NULs are added as chars, since a "\0" literal would append nothing. For "crash" and "user"
  // the body is 5 + 1 + 4 + 1 = 11 bytes and the length 15.
  const std::string body = keyword + '\0' + value + '\0';
  const uint32_t length = static_cast<uint32_t>(body.size() + 4);
  std::string out;
  // Lowest byte first, whatever the host's order: a length of 300 is written as 44, 1, 0, 0.
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>(length >> (8 * i));
  return out + body;
}

// Hands out weak pointers, so that a test can destroy the recorder while actions for it are still
// queued.
class Recorder : public FakeServiceMetricsRecorder {
 public:
  base::WeakPtr<Recorder> GetWeakPtr() { return weak_factory_.GetWeakPtr(); }

 private:
  base::WeakPtrFactory<Recorder> weak_factory_{this};
};

// Keeps the crash kinds, and whether they arrived on the main sequence.
class Stability : public IotStabilityProvider {
 public:
  // The sender calls nothing but RecordCrash(), which is overridden below, so no service or prefs
  // are needed.
  Stability() : IotStabilityProvider(nullptr, nullptr) {}
  void RecordCrash(const std::string& kind) override {
    crashes.push_back(kind);
    on_main.push_back(main_->RunsTasksInCurrentSequence());
  }
  Calls crashes;
  std::vector<bool> on_main;

 private:
  // Taken at construction, so the fake has to be made on the main sequence for |on_main| to mean
  // anything.
  const base::scoped_refptr<base::SequencedTaskRunner> main_ =
      base::SequencedTaskRunner::GetCurrentDefault();
};

class MetricsSenderTest : public testing::Test {
 protected:
  MetricsSenderTest() {
    CHECK(dir_.CreateUniqueTempDir());
    path_ = dir_.GetPath().Append("kpx-events");
    MakeSender(base::MakeRefCounted<PeerHistograms>());
  }

  // Called again, this destroys the earlier sender right here rather than on its own sequence, so
  // do it before anything is scheduled on that one.
  void MakeSender(base::scoped_refptr<PeerHistograms> histograms) {
    sender_ = std::make_unique<MetricsSender>(recorder_.GetWeakPtr(),
                                              std::move(histograms),
                                              stability_.GetWeakPtr(), path_);
  }

  void WriteFile(const std::string& contents) {
    ASSERT_TRUE(base::WriteFile(path_, contents));
  }
  // A missing file reads as "", just like an emptied one; use PathExists() to tell them apart.
  std::string FileContents() {
    std::string contents;
    base::ReadFileToString(path_, &contents);
    return contents;
  }

  // Declared before the members that ask for the current task runner as they are built, and so
  // destroyed after them.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  // Gives each test its own set of histograms, so names and counts of one test do not show up in
  // the next.
  std::unique_ptr<base::StatisticsRecorder> histograms_ =
      base::StatisticsRecorder::CreateTemporaryForTesting();
  base::ScopedTempDir dir_;
  base::FilePath path_;
  Recorder recorder_;
  Stability stability_;
  std::unique_ptr<MetricsSender> sender_;
};

TEST_F(MetricsSenderTest, EveryKindGoesWhereItBelongs) {
  base::HistogramTester histograms;
  WriteFile(Record("useraction", "Other.Action") +
            Record("crash", "user") +
            Record("histogram", "Other.Count 7 1 1000 50") +
            Record("linearhistogram", "Other.Linear 3 10") +
            Record("sparsehistogram", "Other.Sparse -9") +
            Record("bogus", "x"));
  int hooked = 0;
  sender_->set_sample_hook_for_testing(
      base::BindRepeating([](int* n, const MetricSample&) { ++*n; }, &hooked));
  sender_->ScheduleCollection();
  // Stops at 29 seconds, where nothing may have been collected; one more second reaches the
  // interval.
  env_.FastForwardBy(MetricsSender::kCollectionInterval -
                     TimeDelta::FromSeconds(1));
  EXPECT_TRUE(recorder_.calls().empty());
  env_.FastForwardBy(TimeDelta::FromSeconds(1));

  // Six records were written, but the "bogus" keyword yields no sample, so the hook sees five.
  EXPECT_EQ(hooked, 5);
  EXPECT_EQ(recorder_.calls(), Calls{"RecordAction(Other.Action)"});
  // The writers of the file are charged together.
  EXPECT_EQ(recorder_.sources(),
            std::vector<EventSource>{EventSource::SampleFile()});
  EXPECT_EQ(stability_.crashes, Calls{"user"});
  EXPECT_EQ(stability_.on_main, std::vector<bool>{true});
  histograms.ExpectUniqueSample("Other.Count", 7, 1);
  histograms.ExpectUniqueSample("Other.Linear", 3, 1);
  histograms.ExpectUniqueSample("Other.Sparse", -9, 1);
  const auto* linear = static_cast<const base::Histogram*>(
      base::StatisticsRecorder::FindHistogram("Other.Linear"));
  EXPECT_EQ(linear->GetHistogramType(), base::LINEAR_HISTOGRAM);
  // A linear record names just its maximum: 10 becomes minimum 1, maximum 10 and 10 + 1 = 11
  // buckets.
  EXPECT_TRUE(linear->HasConstructionArguments(1, 10, 11));
  EXPECT_EQ(FileContents(), "");

  // Every 30 seconds after that.
  WriteFile(Record("useraction", "Again"));
  env_.FastForwardBy(MetricsSender::kCollectionInterval);
  EXPECT_EQ(recorder_.calls().back(), "RecordAction(Again)");
}

TEST_F(MetricsSenderTest, HistogramArgumentsMustMatchTheExistingHistogram) {
  base::HistogramTester histograms;
  // The first record creates "H" with 1, 100 and 10 buckets, and the third matches it. The second
  // asks for 11 buckets and the fourth for a linear histogram, so both are left out. "Bad" has its
  // minimum above its maximum, and the maximum of "None" lies below the fixed minimum of 1. "Huge"
  // is still recorded, although its maximum plus one does not fit an int.
  WriteFile(Record("histogram", "H 2 1 100 10") +
            Record("histogram", "H 60 1 100 11") +
            Record("histogram", "H 3 1 100 10") +
            Record("linearhistogram", "H 3 10") +
            Record("histogram", "Bad 1 50 2 10") +
            Record("linearhistogram", "Huge 3 2147483647") +
            Record("linearhistogram", "None 1 0"));
  EXPECT_EQ(sender_->CollectEvents(), 7u);
  env_.RunUntilIdle();
  EXPECT_EQ(histograms.GetTotalCount("H"), 2);
  histograms.ExpectBucketCount("H", 60, 0);
  histograms.ExpectTotalCount("Bad", 0);
  histograms.ExpectUniqueSample("Huge", 3, 1);
  histograms.ExpectTotalCount("None", 0);
}

TEST_F(MetricsSenderTest, NewNamesAndRecordsAreCapped) {
  MakeSender(base::MakeRefCounted<PeerHistograms>(/*max_names=*/2));
  base::HistogramTester histograms;
  std::string contents = Record("sparsehistogram", "A 1") +
                         Record("sparsehistogram", "B 1") +
                         Record("sparsehistogram", "C 1");
  // "A" already has its place among the two names, so these samples are not held back by the cap
  // on names.
  for (size_t i = 0; i < kMaxMetricSamplesPerCollection; ++i)
    contents += Record("sparsehistogram", "A 2");
  WriteFile(contents);
  EXPECT_EQ(sender_->CollectEvents(), kMaxMetricSamplesPerCollection);
  env_.RunUntilIdle();
  histograms.ExpectTotalCount("B", 1);
  histograms.ExpectTotalCount("C", 0);
  // The collection ends after the first kMaxMetricSamplesPerCollection records. Three of them are
  // "A 1", "B 1" and "C 1", so "A" gets 1 + (cap - 3) = cap - 2 samples.
  EXPECT_EQ(histograms.GetTotalCount("A"),
            static_cast<int>(kMaxMetricSamplesPerCollection) - 2);
  EXPECT_EQ(FileContents(), "") << "the rest is dropped with the file";
}

// The sample file may name ever new values of a sparse histogram: only a
// bounded number of them is kept.
TEST_F(MetricsSenderTest, SparseValuesAreCapped) {
  base::HistogramTester histograms;
  constexpr size_t kKept = PeerHistograms::kMaxSparseValuesPerHistogram;
  std::string contents;
  for (size_t value = 0; value < 2 * kKept; ++value)
    contents += Record("sparsehistogram", "Spread " + std::to_string(value));
  // A value that is already kept still counts once the histogram is full, which is why bucket 1
  // ends up with 2.
  contents += Record("sparsehistogram", "Spread 1");
  WriteFile(contents);
  EXPECT_EQ(sender_->CollectEvents(), 2 * kKept + 1);
  env_.RunUntilIdle();
  EXPECT_EQ(histograms.GetAllSamples("Spread").size(), kKept);
  histograms.ExpectBucketCount("Spread", 1, 2);
  // Values 0 to kKept - 1 fill the histogram, so kKept is the first one refused.
  histograms.ExpectBucketCount("Spread", static_cast<int>(kKept), 0);
}

TEST_F(MetricsSenderTest, NothingRunsOnceTheSenderIsGone) {
  WriteFile(Record("useraction", "Kept") + Record("crash", "kernel"));
  sender_->ScheduleCollection();
  // The deletion has no delay and so runs long before the collection due in 30 seconds, leaving
  // the file untouched.
  MetricsSender::StopAndDestroy(std::move(sender_));
  env_.FastForwardBy(MetricsSender::kCollectionInterval * 3);
  EXPECT_TRUE(recorder_.calls().empty());
  EXPECT_NE(FileContents(), "");

  // Crashes and actions already on their way are dropped once their
  // receivers are gone.
  auto stability = std::make_unique<Stability>();
  auto recorder = std::make_unique<Recorder>();
  auto sender = std::make_unique<MetricsSender>(
      recorder->GetWeakPtr(), base::MakeRefCounted<PeerHistograms>(),
      stability->GetWeakPtr(), path_);
  // The main sequence runs no tasks until RunUntilIdle(), so both receivers are gone before
  // anything posted to them can run.
  EXPECT_EQ(sender->CollectEvents(), 2u);
  stability.reset();
  recorder.reset();
  env_.RunUntilIdle();
}

// A writer that keeps the file locked for an hour: the first collection
// says so, then one line per ten minutes with the number held back.
TEST_F(MetricsSenderTest, AFileLockedForEverIsLoggedAtARate) {
  ASSERT_TRUE(base::WriteFile(path_, "pending"));
  // A flock() lock belongs to the open file and not to the process, so it can be held against
  // another open() made by this same process.
  base::ScopedFD holder(open(path_.value().c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(holder.is_valid());
  ASSERT_EQ(flock(holder.get(), LOCK_EX), 0);
  base::test::ScopedLogCapture log;
  // 120 collections 30 seconds apart make one hour, the last one starting at 59:30.
  for (int i = 0; i < 120; ++i) {
    EXPECT_EQ(sender_->CollectEvents(), 0u);
    env_.FastForwardBy(MetricsSender::kCollectionInterval);
  }
  // Lines come at 0, 10, 20, 30, 40 and 50 minutes. Each ten minutes hold 20 attempts, one logged
  // and 19 held back, and the first line has none before it to report, which leaves five with the
  // count.
  EXPECT_EQ(log.CountContaining("is locked by a writer"), 6u);
  EXPECT_EQ(log.CountContaining("(19 more since the last line)"), 5u);
}

TEST_F(MetricsSenderTest, MissingFileYieldsNothing) {
  EXPECT_EQ(sender_->CollectEvents(), 0u);
  // Collecting must not create the file either.
  EXPECT_FALSE(base::PathExists(path_));
}

}  // namespace
}  // namespace ondrel
