/*
 * Drives the helper through a recording sink and a hand-moved clock, so that names, times and
 * texts can be compared exactly. The fixture builds the helper on the test thread, which has a
 * task runner; calls from that thread run at once, while those from other threads wait until the
 * test runs the queue. One test removes the sink to reach base's histograms and user actions. The
 * last two tests build their own helper on a thread that then ends, one without a runner and one
 * whose runner has stopped, and check the logged errors.
 */
#include "metrics/quillo_metrics_helper.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json/json_reader.h"
#include "base/metrics/statistics_recorder.h"
#include "base/test/metrics/histogram_tester.h"
#include "base/test/metrics/user_action_tester.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/simple_test_tick_clock.h"
#include "base/test/task_environment.h"
#include "base/threading/thread.h"
#include "base/values.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

using base::TimeDelta;
using Lines = std::vector<std::string>;

// Writes each call as one line of text, times in whole milliseconds, so a test compares order and
// arguments in one go. |lines| needs no lock because the helper calls its sink on the home thread,
// which is the test's own.
class Sink : public QuilloMetricsHelper::MetricsSink {
 public:
  void OnAction(const std::string& action) override {
    lines.push_back("action " + action);
  }
  void OnTimeHistogramEvent(const std::string& name, TimeDelta time,
                            TimeDelta min, TimeDelta max,
                            uint32_t buckets) override {
    lines.push_back("time " + name + " " +
                    std::to_string(time.InMilliseconds()) + " " +
                    std::to_string(min.InMilliseconds()) + " " +
                    std::to_string(max.InMilliseconds()) + " " +
                    std::to_string(buckets));
  }
  Lines lines;
};

class QuilloMetricsHelperTest : public testing::Test {
 protected:
  // The body runs after every member is built, so |sink_| exists although it is declared after
  // |helper_|. The call comes from the home thread and takes effect immediately.
  QuilloMetricsHelperTest() { helper_.SetMetricsSink(&sink_); }

  // App |app| loads for |load| and becomes current as session "s".
  void Load(const std::string& app, TimeDelta load) {
    // The clock moves between start and completion, but startup times count from the start: a
    // later reading includes |load|.
    helper_.DidStartLoad(app);
    clock_.Advance(load);
    helper_.DidCompleteLoad(app, "s");
  }

  // Member order matters: the environment must exist first so that the helper's constructor finds
  // a task runner, and the clock must exist before the helper that points to it.
  base::test::TaskEnvironment env_;
  base::SimpleTestTickClock clock_;
  QuilloMetricsHelper helper_{&clock_};
  Sink sink_;
};

TEST_F(QuilloMetricsHelperTest, LoadsAndMediaActions) {
  base::test::ScopedLogCapture log;
  // Completing a load that never started must log the error and leave nothing current, which the
  // empty ids in the next action confirm.
  helper_.DidCompleteLoad("never", "s");
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "No start time for app: app_id=never"));
  helper_.LogMediaPlay();
  EXPECT_EQ(sink_.lines, Lines{"action MediaPlay###"}) << "nothing current";

  Load("X", TimeDelta::FromSeconds(1));
  helper_.LogMediaPlay();
  // Playing before and pausing after this update shows that an action takes the SDK info of its
  // moment: first "X#s#", then "X#s#1.2".
  helper_.UpdateSDKInfo("1.2");
  helper_.LogMediaPause();
  EXPECT_EQ(sink_.lines, (Lines{"action MediaPlay###", "action MediaPlay#X#s#",
                                "action MediaPause#X#s#1.2"}));
  // A new load empties the SDK info.
  Load("Y", TimeDelta());
  sink_.lines.clear();
  helper_.LogMediaPlay();
  EXPECT_EQ(sink_.lines, Lines{"action MediaPlay#Y#s#"});
}

TEST_F(QuilloMetricsHelperTest, OldStartTimesAreDroppedByTheNextStart) {
  helper_.DidStartLoad("old");
  // Exactly 300 s old is already too old. It takes the start of "other" to remove "old"; advancing
  // the clock alone would not.
  clock_.Advance(QuilloMetricsHelper::kAppStartTimeout);
  helper_.DidStartLoad("other");
  base::test::ScopedLogCapture log;
  helper_.DidCompleteLoad("old", "s");
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "No start time for app: app_id=old"));
  helper_.DidStartLoad("young");
  // One microsecond short of the limit, the entry must survive the prune that the next start of
  // "other" makes.
  clock_.Advance(QuilloMetricsHelper::kAppStartTimeout -
                 TimeDelta::FromMicroseconds(1));
  helper_.DidStartLoad("other");
  helper_.DidCompleteLoad("young", "s");
  // The error log is not checked again here; the name proves that "young" completed and became
  // current.
  EXPECT_EQ(helper_.GetMetricsNameWithAppName("A", ""), "A.young");
}

TEST_F(QuilloMetricsHelperTest, NamesWithTheCurrentApp) {
  // One table serves both passes, before and after a load. The last two rows cover an empty
  // prefix, where a stray leading dot would show, down to all parts empty.
  struct Case {
    const char* prefix;
    const char* suffix;
    const char* without_app;
    const char* with_app;
  } const kCases[] = {
      {"Media", "TimeToBufferAv", "Media.TimeToBufferAv",
       "Media.X.TimeToBufferAv"},
      {"Media", "", "Media", "Media.X"},
      {"", "S", "S", "X.S"},
      {"", "", "", "X"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(helper_.GetMetricsNameWithAppName(c.prefix, c.suffix),
              c.without_app);
  Load("X", TimeDelta());
  for (const Case& c : kCases)
    EXPECT_EQ(helper_.GetMetricsNameWithAppName(c.prefix, c.suffix),
              c.with_app);
}

TEST_F(QuilloMetricsHelperTest, TimeHistograms) {
  helper_.LogTimeToFirstPaint();  // No app yet: nothing.
  Load("X", TimeDelta());
  // The load itself takes no time, so the 1500 ms expected below come entirely from this step.
  clock_.Advance(TimeDelta::FromMilliseconds(1500));
  base::test::ScopedLogCapture log;
  helper_.LogTimeToFirstPaint();
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Startup.X.TimeToFirstPaint is 1.5 seconds."));
  helper_.LogTimeToFirstAudio();
  // The repeat must add nothing: the expected lines hold a single first-audio entry.
  helper_.LogTimeToFirstAudio();
  // Kind 7 has no suffix of its own, so its sample is expected under the bare "Media.X".
  for (int kind : {0, 1, 2, 7})
    helper_.LogTimeToBufferAv(kind, TimeDelta::FromMilliseconds(300));
  // A negative duration yields the warning and no line, which is why the list below ends with kind
  // 7.
  helper_.LogTimeToBufferAv(0, TimeDelta::FromMilliseconds(-1));
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING, "Negative time"));
  EXPECT_EQ(sink_.lines,
            (Lines{"time Startup.X.TimeToFirstPaint 1500 10 180000 50",
                   "time Startup.X.TimeToFirstAudio 1500 10 180000 50",
                   "time Media.X.TimeToBufferAv 300 250 30000 50",
                   "time Media.X.TimeToBufferAvAfterUnderrun 300 250 30000 50",
                   "time Media.X.TimeToBufferAvAfterAbort 300 250 30000 50",
                   "time Media.X 300 250 30000 50"}));
  // The next completed load may log first audio again.
  Load("X", TimeDelta());
  helper_.LogTimeToFirstAudio();
  // Six lines from before plus one for the new load; the flag left over from the earlier load
  // would keep this at six.
  EXPECT_EQ(sink_.lines.size(), 7u);
}

// The JSON texts are what the metrics recorder reads as device events.
TEST_F(QuilloMetricsHelperTest, JsonEventTexts) {
  // A fixed clock makes "time" predictable: 1234 microseconds after the origin. The load that
  // follows advances it by zero, so all three events carry the same time.
  clock_.SetNowTicks(base::TimeTicks() + TimeDelta::FromMicroseconds(1234));
  Load("X", TimeDelta());
  helper_.UpdateSDKInfo("sdk");
  helper_.RecordValueEvent("V", 5);
  helper_.RecordAppEvent("A");
  // Ids passed explicitly must win over the current ones, X, "s" and "sdk".
  helper_.RecordAppValueEventWithIds("id", "sess", "9.9", "B", -3);
  ASSERT_EQ(sink_.lines.size(), 3u);
  // Members appear in alphabetical order, as the dictionary keeps its keys sorted, not in the
  // order they were set. The first event has no ids at all: they are left out, not written empty.
  const char* const kExpected[] = {
      R"({"name":"V","time":1234.0,"value":5})",
      R"({"app_id":"X","name":"A","sdk_version":"sdk","session_id":"s",)"
      R"("time":1234.0})",
      R"({"app_id":"id","name":"B","sdk_version":"9.9","session_id":"sess",)"
      R"("time":1234.0,"value":-3})",
  };
  for (size_t i = 0; i < sink_.lines.size(); ++i)
    EXPECT_EQ(sink_.lines[i], std::string("action ") + kExpected[i]);
}

// A temporary recorder, made before the tester, keeps histograms from other tests in the process
// out of the counts. No app is loaded, so the histogram name has no app part.
TEST_F(QuilloMetricsHelperTest, WithoutASinkActionsAndTimesGoToBase) {
  std::unique_ptr<base::StatisticsRecorder> registry =
      base::StatisticsRecorder::CreateTemporaryForTesting();
  base::HistogramTester histograms;
  base::UserActionTester actions;
  helper_.SetMetricsSink(nullptr);
  helper_.RecordSimpleAction("Quillo.Platform.VolumeControl.PowerSaveFailedOn");
  helper_.LogTimeToBufferAv(1, TimeDelta::FromMilliseconds(400));
  EXPECT_EQ(actions.GetActionCount(
                "Quillo.Platform.VolumeControl.PowerSaveFailedOn"),
            1);
  histograms.ExpectUniqueSample("Media.TimeToBufferAvAfterUnderrun", 400, 1);

  Lines seen;
  // Replacing the callback diverts later actions from base. |seen| is bound by raw pointer, and
  // the fixture's helper outlives it, so nothing may be recorded after this test body ends.
  helper_.SetRecordActionCallback(base::BindRepeating(
      [](Lines* seen, const std::string& a) { seen->push_back(a); }, &seen));
  helper_.RecordSimpleAction("Z");
  EXPECT_EQ(seen, Lines{"Z"});
}

TEST_F(QuilloMetricsHelperTest, CallsFromOtherThreadsArePostedHome) {
  std::thread other([&] {
    helper_.DidStartLoad("T");
    helper_.DidCompleteLoad("T", "s");
    helper_.RecordSimpleAction("Posted");
  });
  // Joining proves that the calls were made, yet nothing has reached the sink, since the home
  // thread hasn't run its queue. Once it does, the tasks run in posting order, so the start of "T"
  // precedes its completion.
  other.join();
  EXPECT_TRUE(sink_.lines.empty());
  env_.RunUntilIdle();
  EXPECT_EQ(sink_.lines, Lines{"action Posted"});
  EXPECT_EQ(helper_.GetMetricsNameWithAppName("", ""), "T");
}

// The current app's ids change on the home thread while other threads
// read them for their events and names: each reader sees one load's ids,
// whole.
TEST_F(QuilloMetricsHelperTest, IdsReadFromOtherThreadsAreWhole) {
  // Long enough to live on the heap; different lengths.
  const std::string a(40, 'a'), b(300, 'b');
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  // The reader stops at the first mixed name, otherwise after 20000 reads. It sets |stop| either
  // way, which is what ends the writing loop below. An empty name is fine, because no load may
  // have completed yet.
  std::thread reader([&] {
    for (int i = 0; i < 20000 && !torn; ++i) {
      const std::string name = helper_.GetMetricsNameWithAppName("", "");
      if (!name.empty() && name != a && name != b)
        ++torn;
    }
    stop = true;
  });
  for (int i = 0; !stop; ++i) {
    // Alternating 40 and 300 characters makes the strings change size, so a read without the lock
    // could catch a half-made change.
    const std::string& app = i % 2 ? b : a;
    helper_.DidStartLoad(app);
    helper_.DidCompleteLoad(app, app + "-session");
    helper_.UpdateSDKInfo(app + "-sdk");
  }
  reader.join();
  EXPECT_EQ(torn, 0);

  // Events built on another thread carry one load's ids together.
  std::thread recorder([&] {
    for (int i = 0; i < 200; ++i)
      helper_.RecordAppEvent("E");
  });
  // These loads run directly on the home thread while the recorder's events are still queued. The
  // ids must therefore have been captured when each event was built, not when it was delivered.
  for (int i = 0; i < 200; ++i) {
    const std::string& app = i % 2 ? b : a;
    helper_.DidStartLoad(app);
    helper_.DidCompleteLoad(app, app + "-session");
  }
  recorder.join();
  // Delivers the queued events; the sink's lines are read after the recorder has ended and the
  // queue is empty.
  env_.RunUntilIdle();
  ASSERT_EQ(sink_.lines.size(), 200u);
  for (const std::string& line : sink_.lines) {
    std::optional<base::Value> event =
        base::JSONReader::Read(line.substr(strlen("action ")));
    ASSERT_TRUE(event && event->is_dict()) << line;
    const std::string* app = event->GetDict().FindString("app_id");
    const std::string* session = event->GetDict().FindString("session_id");
    ASSERT_TRUE(app && session);
    // The session is derived from the app's name, so an app paired with another load's session
    // fails here.
    EXPECT_EQ(*session, *app + "-session");
  }
}

// A helper whose home thread has no task runner cannot take calls from
// elsewhere: they are dropped with an ERROR, not silently.
TEST(QuilloMetricsHelperNoRunnerTest, CallsFromElsewhereAreDroppedAloud) {
  std::unique_ptr<QuilloMetricsHelper> helper;
  // A plain std::thread has no task runner, so the helper is built with a null one, and its home
  // thread is gone after the join.
  std::thread home([&] { helper = std::make_unique<QuilloMetricsHelper>(); });
  home.join();
  base::test::ScopedLogCapture log;
  Sink sink;
  // This call is dropped as well, so the sink is never installed; the error naming SetMetricsSink
  // is the evidence.
  helper->SetMetricsSink(&sink);
  helper->RecordSimpleAction("Lost");
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "QuilloMetricsHelper::SetMetricsSink dropped: the "
                           "helper's home thread has no task runner"));
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "QuilloMetricsHelper::RecordSimpleAction dropped: "
                           "the helper's home thread has no task runner"));
  EXPECT_TRUE(sink.lines.empty());
}

// Once the helper's home thread has stopped, its runner refuses the calls
// posted from elsewhere: each is dropped with an ERROR, one line for every
// 10 calls.
TEST(QuilloMetricsHelperStoppedHomeTest, RefusedCallsAreDroppedAloud) {
  std::unique_ptr<QuilloMetricsHelper> helper;
  base::Thread home("home");
  ASSERT_TRUE(home.Start());
  // The helper has to be made inside a task on |home| to be bound to that thread and to pick up
  // its runner.
  home.task_runner()->PostTask(FROM_HERE, base::BindOnce(
      [](std::unique_ptr<QuilloMetricsHelper>* helper) {
        *helper = std::make_unique<QuilloMetricsHelper>();
      }, &helper));
  // Stopping also joins the thread, so |helper| can be read afterwards without a race. The helper
  // still holds the runner, which now refuses tasks.
  home.Stop();  // Runs the task first.
  ASSERT_TRUE(helper);

  base::test::ScopedLogCapture log;
  for (int i = 0; i < 25; ++i) helper->RecordSimpleAction("Lost");
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "QuilloMetricsHelper::RecordSimpleAction dropped: "
                           "the helper's home thread has stopped"));
  EXPECT_EQ(log.CountContaining("dropped"), 3u);  // Calls 1, 11 and 21.
}

}  // namespace
}  // namespace ondrel
