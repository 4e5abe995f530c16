/*
 * Tests the process-wide recorder and the logging helpers with a fake that makes itself the
 * instance when built and clears it when destroyed. Log lines are captured, so each helper can be
 * checked for both its halves, the recording and the text. One test uses real threads to show that
 * clearing the instance waits for a running call, and the last one covers the observer list.
 */
#include "iot_services/metrics/metrics_recorder.h"

#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/synchronization/waitable_event.h"
#include "base/test/scoped_log_capture.h"
#include "base/time/time.h"
#include "iot_services/metrics/fake_metrics_recorder.h"

namespace ondrel {
namespace {

class MetricsRecorderTest : public testing::Test {
 protected:
  // VLOG(1) lines are dropped at the default level. The level is process-wide, so the destructor
  // puts it back for later tests.
  MetricsRecorderTest() { logging::SetVlogLevel(1); }
  ~MetricsRecorderTest() override { logging::SetVlogLevel(0); }
  base::test::ScopedLogCapture log_;
};

TEST_F(MetricsRecorderTest, WithoutInstanceTheFunctionsOnlyLog) {
  // A recorder left behind by another test would make the rest meaningless, so the test stops here
  // if there is one.
  ASSERT_EQ(MetricsRecorder::GetInstance(), nullptr);
  LogAndRecordAction("Net.UnauthorizedPeer.PublicAddress.NotAllowed", 0);
  LogAndRecordQuilloEvent("Quillo.Auth.Ok", nullptr, 0);
  LogAndRecordTimeHistogram("a", 5, 0, 15000, 30, 1);
  // VLOG(0) has the severity of INFO, while VLOG(1) has -1, hence the different first arguments in
  // these checks.
  EXPECT_TRUE(log_.Contains(
      logging::LOGGING_INFO,
      "Record action: Net.UnauthorizedPeer.PublicAddress.NotAllowed"));
  EXPECT_TRUE(log_.Contains(logging::LOGGING_INFO, "quillo event: Quillo.Auth.Ok"));
  // The maximum comes before the minimum.
  EXPECT_TRUE(log_.Contains(
      -1, "Time histogram: a, sample=5, max=15000, min=0, num_buckets=30"));
}

TEST_F(MetricsRecorderTest, FunctionsRecordThroughTheInstance) {
  FakeMetricsRecorder recorder;
  EXPECT_EQ(MetricsRecorder::GetInstance(), &recorder);
  LogAndRecordAction("Net.A", 1);
  LogAndRecordQuilloEvent("Quillo.Sign.X", recorder.CreateEventBuilder("Quillo.Sign.X"), 0);
  LogAndRecordQuilloEvent("Quillo.Null", nullptr, 0);  // Logged only.
  LogAndRecordTimeHistogram("t", 5, 0, 15000, 30, 1);
  EXPECT_EQ(recorder.events(),
            (std::vector<std::string>{"Net.A", "Quillo.Sign.X"}));
  ASSERT_EQ(recorder.samples().size(), 1u);
  EXPECT_EQ(recorder.samples()[0].max_ms, 15000);
  EXPECT_TRUE(log_.Contains(logging::LOGGING_INFO, "quillo event: Quillo.Null"));
  EXPECT_TRUE(log_.Contains(-1, "Record action: Net.A"));
}

// Building the second fake replaces the first as the instance. Destroying the first then clears
// the pointer, even though the second is still alive.
TEST_F(MetricsRecorderTest, ClearingTheInstanceClearsWhicheverIsCurrent) {
  auto first = std::make_unique<FakeMetricsRecorder>();
  auto second = std::make_unique<FakeMetricsRecorder>();
  EXPECT_EQ(MetricsRecorder::GetInstance(), second.get());
  first.reset();
  EXPECT_EQ(MetricsRecorder::GetInstance(), nullptr);
}

// Stays inside its call until told (or a time-out) and notes whether the
// process-wide recorder was cleared meanwhile.
class SlowRecorder : public FakeMetricsRecorder {
 public:
  void RecordHistogramTime(const std::string&, int32_t, int32_t, int32_t,
                           int32_t) override {
    // Tells the test that the call is running. The wait then returns true only if SetInstance came
    // back during the call; with the lock held it runs out after 200 ms and gives false.
    entered.Signal();
    cleared_during_call =
        cleared.TimedWait(base::TimeDelta::FromMilliseconds(200));
  }
  base::WaitableEvent entered;
  base::WaitableEvent cleared;
  bool cleared_during_call = false;
};

// The signing thread records through the process-wide recorder while the
// main sequence may destroy it: clearing it (the first step of a logger's
// destruction) waits until the call in progress is over.
TEST_F(MetricsRecorderTest, ClearingWaitsForACallInProgress) {
  SlowRecorder recorder;
  std::thread signer([] { LogAndRecordTimeHistogram("t", 1, 0, 10, 5, 1); });
  // Makes sure the signer is inside the call, and so holds the shared lock, before the owner tries
  // to clear the instance. Otherwise the clearing could come first.
  recorder.entered.Wait();
  std::thread owner([&] {
    MetricsRecorder::SetInstance(nullptr);
    recorder.cleared.Signal();
  });
  // Both threads are joined before the plain bool is read, so no thread can still be writing it.
  signer.join();
  owner.join();
  EXPECT_FALSE(recorder.cleared_during_call);
  EXPECT_EQ(MetricsRecorder::GetInstance(), nullptr);
  // Calls after the clearing find no recorder.
  LogAndRecordAction("late", 1);
  EXPECT_TRUE(recorder.events().empty());
}

class CountingObserver : public MetricsRecorder::Observer {
 public:
  explicit CountingObserver(std::vector<int>* order, int id)
      : order_(order), id_(id) {}
  void OnPreTakeLogs() override { order_->push_back(id_); }

 private:
  std::vector<int>* order_;
  int id_;
};

// Makes the protected notification callable from the test.
class NotifyingRecorder : public FakeMetricsRecorder {
 public:
  using MetricsRecorder::NotifyPreTakeLogs;
};

TEST_F(MetricsRecorderTest, ObserversAreToldInOrder) {
  NotifyingRecorder recorder;
  std::vector<int> order;
  CountingObserver a(&order, 1), b(&order, 2), c(&order, 3);
  recorder.AddObserver(&a);
  recorder.AddObserver(&b);
  recorder.AddObserver(&c);
  // Removes the middle one of three, which shows that the others keep their order: 1, then 3.
  recorder.RemoveObserver(&b);
  recorder.NotifyPreTakeLogs();
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

}  // namespace
}  // namespace ondrel
