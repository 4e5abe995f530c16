/*
 * Runs MetricsLogger against a fake receiver over an in-process broker and compares the text the
 * receiver notes for each call it gets. Recordings cross a pipe, so a test first records, then
 * runs the loop until enough calls have arrived, and only then compares the list. The fixture owns
 * the broker, the connector and the receiver, while each test builds its own logger and decides
 * when, or whether, the receiver is registered. Time is mocked, so reconnection delays and event
 * times are checked against a clock that the tests move forward.
 */
#include "iot_services/metrics/metrics_logger.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "base/threading/thread.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/test/test_util.h"
#include "iot_services/metrics/fake_metrics_receiver_service.h"
#include "platform/properties/properties.h"
#include "service_base/metrics_hashes.h"
#include "service_base/system_properties.h"

namespace ondrel {
namespace {

using Calls = std::vector<std::string>;

// Lets the requested backend through.
class NoOverride : public MetricsBackendOverride {
 public:
  // With false here the value of GetBackend plays no part: the rows below that ask for kPellux and
  // kSplitter through this class still expect their own receivers.
  bool HasOverride() override { return false; }
  MetricsBackend GetBackend() override { return MetricsBackend::kKpx; }
};

// An in-process broker, a connector on it and the dock's receiver service.
class MetricsLoggerTest : public testing::Test {
 protected:
  // The temporary directory has to exist first, because the property directory and the broker path
  // are both built from its path. CHECK is used since gtest's ASSERT macros return from the
  // function and can't be used in a constructor.
  MetricsLoggerTest() {
    CHECK(temp_dir_.CreateUniqueTempDir());
    properties_dir_.emplace("PROPERTY_STANDIN_DIR",
                            temp_dir_.GetPath().value() + "/properties");
    broker_ = std::make_unique<ExternalMojoBroker>(temp_dir_.GetPath().value() +
                                                   "/broker");
    connector_ = test::ConnectInProcess(broker_.get());
  }

  // Kept out of the constructor so that a test can record before the service exists, or make the
  // receiver refuse binds first. The connector gets a plain pointer to the fixture's member.
  void RegisterDock() { connector_->RegisterService("usb_dock", &dock_); }

  // Asks for kOffline, whose receiver is "usb_dock", the same name RegisterDock uses. The logger
  // keeps to the fixture's connector, so it must be gone before the fixture is; a local in the
  // test body is.
  std::unique_ptr<MetricsLogger> MakeLogger(bool flush_on_destroy = false) {
    return std::make_unique<MetricsLogger>(
        connector_.get(), MetricsBackend::kOffline, flush_on_destroy);
  }

  // Waits for at least |count| calls, not exactly that many. Tests therefore compare the whole
  // list afterwards, which also shows up extra calls that have arrived by then.
  void WaitForCalls(size_t count) {
    test::RunUntil([&] { return dock_.calls().size() >= count; });
  }

  // Declared first, so it is built before and destroyed after the members that need a running task
  // environment. The IO type lets the main thread watch file descriptors.
  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir temp_dir_;
  // Optional because the path is known only once the constructor body has created the temporary
  // directory.
  std::optional<base::ScopedEnvironmentVariableOverride> properties_dir_;
  std::unique_ptr<ExternalMojoBroker> broker_;
  std::unique_ptr<ExternalConnector> connector_;
  FakeMetricsReceiverService dock_;
};

// Each row builds a logger and checks the receiver names in order. The anomaly detector, when
// switched on, comes ahead of the backend's own receivers, and kSplitter without an override names
// both the kKpx and the kPellux receiver.
TEST_F(MetricsLoggerTest, BackendsChooseTheReceivers) {
  struct Case {
    MetricsBackend backend;
    // True takes the short constructor, where every backend in the table ends up at "usb_dock".
    // False passes NoOverride, so the requested backend stands.
    bool built_in_override;
    bool anomaly_detector;
    std::vector<std::string> receivers;
    // Whether the override message is expected. The first row already asks for kOffline, so
    // nothing changes and no message is due.
    bool overridden;
  };
  const Case cases[] = {
      {MetricsBackend::kOffline, true, false, {"usb_dock"}, false},
      {MetricsBackend::kSplitter, true, false, {"usb_dock"}, true},
      {MetricsBackend::kKpx, true, true,
       {"AnomalyDetectorService", "usb_dock"}, true},
      {MetricsBackend::kKpx, false, false, {"metrics"}, false},
      {MetricsBackend::kPellux, false, false,
       {"VDSM::MetricsPublisherService"}, false},
      {MetricsBackend::kSplitter, false, true,
       {"AnomalyDetectorService", "metrics", "VDSM::MetricsPublisherService"},
       false},
  };
  for (const Case& c : cases) {
    // A new capture for each row, so that a line logged for an earlier row can't satisfy this one.
    base::test::ScopedLogCapture log;
    // Written before the logger is built, because the receiver list is checked right after
    // construction. "false" is written out too, since a "true" from the row before would otherwise
    // remain.
    ASSERT_EQ(property_set("persist.iot.anomaly_detector",
                           c.anomaly_detector ? "true" : "false"),
              0);
    std::unique_ptr<MetricsLogger> logger;
    if (c.built_in_override) {
      logger = std::make_unique<MetricsLogger>(connector_.get(), c.backend,
                                               false);
    } else {
      logger = std::make_unique<MetricsLogger>(
          connector_.get(), CreateSystemProperties(),
          std::make_unique<NoOverride>(), std::make_unique<MetricsFilterImpl>(nullptr),
          c.backend, false);
    }
    EXPECT_EQ(logger->receiver_names_for_testing(), c.receivers);
    EXPECT_EQ(log.Contains(logging::LOGGING_INFO,
                           "Overidding global metrics backend to Offline"),
              c.overridden);
    for (const std::string& name : c.receivers)
      EXPECT_TRUE(log.Contains(logging::LOGGING_INFO, "Connecting to : " + name));
  }
}

TEST_F(MetricsLoggerTest, EveryCallReachesTheReceiverInOrder) {
  RegisterDock();
  auto logger = MakeLogger();
  EXPECT_EQ(MetricsRecorder::GetInstance(), logger.get());
  logger->RecordEvent("Quillo.A");
  logger->RecordEventWithValue("Quillo.B", -2);
  // The value 7 is what the receiver prints for this event. The name is not part of that text, so
  // it is checked separately through its digest at the end.
  auto builder = logger->CreateEventBuilder("Quillo.C");
  builder->SetValue(7);
  logger->RecordQuilloEvent(std::move(builder));
  logger->RecordHistogramTime("t", 1, 2, 3, 4);
  logger->RecordHistogramCount("c", 1, 2, 3, 4);
  logger->RecordHistogramCountRepeated("r", 1, 2, 3, 4, 5);
  logger->RecordHistogramEnum("e", 1, 2);
  logger->RecordHistogramSparse("s", 9);
  // One call for each of the eight recordings above.
  WaitForCalls(8);
  EXPECT_EQ(dock_.calls(),
            (Calls{"PostEvent(Quillo.A)", "PostEventWithValue(Quillo.B,-2)",
                   "PostQuilloEventProto(7)", "RecordHistogramTime(t,1,2,3,4)",
                   "PostHistogram(c,1,2,3,4)",
                   "PostRepeatHistogram(r,1,2,3,4,5)", "PostEnum(e,1,2)",
                   "PostSparseHistogram(s,9)"}));
  EXPECT_EQ(dock_.events()[0].name_digest(), HashMetricName("Quillo.C"));
}

// Records from a second thread and expects the calls to arrive in the order they were made there.
TEST_F(MetricsLoggerTest, CallsFromOtherThreadsArePostedHome) {
  RegisterDock();
  auto logger = MakeLogger();
  base::Thread thread("other");
  ASSERT_TRUE(thread.Start());
  MetricsLogger* raw = logger.get();
  // The lambda captures nothing and gets the logger as a bound argument, as BindOnce requires of a
  // lambda.
  thread.task_runner()->PostTask(FROM_HERE, base::BindOnce([](MetricsLogger* l) {
    l->RecordEvent("from.thread");
    l->RecordHistogramSparse("s", 1);
    l->RecordQuilloEvent(l->CreateEventBuilder("q"));
  }, raw));
  // Stop runs the task already posted and joins the thread, so all three recordings have been
  // made, and the raw pointer is no longer used, before the wait begins.
  thread.Stop();
  WaitForCalls(3);
  EXPECT_EQ(dock_.calls(), (Calls{"PostEvent(from.thread)",
                                  "PostSparseHistogram(s,1)",
                                  "PostQuilloEventProto(0)"}));
}

TEST_F(MetricsLoggerTest, JsonEventTexts) {
  struct Case {
    const char* text;
    // Expected calls; device events are listed by value.
    Calls calls;
    // Names of the device events, in order.
    std::vector<std::string> names;
  };
  // In the first row only w and x become events. 5000000000 doesn't fit a 32-bit integer, so the
  // JSON reader yields a double, as it does for 1.5, which is cut to 1; the integer y and the
  // string z give nothing. A lone "value" is cut toward zero as well, -3.9 to -3. Text that can't
  // be turned into a device event, such as one without a name or with a value of 1e300, is passed
  // on unchanged, but an out-of-range entry inside "events" is just dropped.
  const Case cases[] = {
      {R"({"name":"A.B","events":{"x":1.5,"y":2,"z":"s","w":5000000000}})",
       // In key order: w, x.
       {"PostQuilloEventProto(5000000000)", "PostQuilloEventProto(1)"},
       {"A.B.w", "A.B.x"}},
      {R"({"name":"A.B","events":{"big":1e300}})", {}, {}},
      {R"({"name":"V","value":-3.9,"audit_report":"r"})",
       {"PostQuilloEventProto(-3)"}, {"V"}},
      {R"({"name":"V","value":1e300})",
       {R"(PostEvent({"name":"V","value":1e300}))"}, {}},
      {R"({"time":5})", {R"(PostEvent({"time":5}))"}, {}},
      {"[1,2]", {"PostEvent([1,2])"}, {}},
      {"not json", {"PostEvent(not json)"}, {}},
  };
  RegisterDock();
  auto logger = MakeLogger();
  for (const Case& c : cases) {
    dock_.ClearCalls();
    // Events are indexed from this size, so those of earlier rows don't count toward this one.
    const size_t events_before = dock_.events().size();
    logger->RecordEvent(c.text);
    // Calls arrive in order, so once this marker is there, everything the row's text caused is
    // there too. It also gives rows that expect no call something to wait for.
    logger->RecordEvent("end");
    WaitForCalls(c.calls.size() + 1);
    Calls expected = c.calls;
    expected.push_back("PostEvent(end)");
    EXPECT_EQ(dock_.calls(), expected) << c.text;
    // An ASSERT, because the loop below indexes the events by this count.
    ASSERT_EQ(dock_.events().size(), events_before + c.names.size());
    for (size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(dock_.events()[events_before + i].name_digest(),
                HashMetricName(c.names[i]))
          << c.text;
    }
  }
}

TEST_F(MetricsLoggerTest, JsonCommonFieldsAndTime) {
  RegisterDock();
  auto logger = MakeLogger();
  // Puts the clock well above zero, so that a time of 0 or -7 taken literally would fail the
  // comparisons with now_ms.
  task_environment_.FastForwardBy(base::TimeDelta::FromSeconds(10));
  const int64_t now_ms = base::TimeTicks::Now().ToInternalValue() / 1000;
  // The time is in microseconds, so 2500000 becomes 2500 ms. The ids are hexadecimal, "0000000A"
  // being 10, and version "1.0" puts its 1 into the top 16 bits of the 64-bit number.
  logger->RecordEvent(
      R"({"name":"T1","time":2500000,"app_id":"0000000A",)"
      R"("session_id":"0123456789abcdef","sdk_version":"1.0"})");
  // A time that is zero or negative is replaced by the current one, and an empty app_id leaves the
  // field unset instead of setting it to 0.
  logger->RecordEvent(R"({"name":"T2","time":0,"app_id":""})");
  logger->RecordEvent(R"({"name":"T3","time":-7})");
  // Beyond the 64-bit microsecond range: saturates.
  logger->RecordEvent(R"({"name":"T4","time":1e30})");
  WaitForCalls(4);
  const auto& events = dock_.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].time_ms(), 2500);
  EXPECT_EQ(events[0].app_id(), 10u);
  EXPECT_EQ(events[0].session_id(), 0x0123456789abcdefull);
  EXPECT_EQ(events[0].sdk_version(), 0x0001000000000000ull);
  EXPECT_FALSE(events[1].has_app_id());
  EXPECT_FALSE(events[1].has_session_id());
  EXPECT_GE(events[1].time_ms(), now_ms);
  EXPECT_GE(events[2].time_ms(), now_ms);
  // Even in milliseconds the value, 1e27, is above the int64 limit of about 9.2e18, so the limit
  // itself is expected and not a thousandth of it.
  EXPECT_EQ(events[3].time_ms(), std::numeric_limits<int64_t>::max());
}

TEST_F(MetricsLoggerTest, MalformedJsonIsLoggedAtLevelThree) {
  base::test::ScopedLogCapture log;
  // VLOG(3) lines appear only from this level on, and they carry the severity -3 that the checks
  // look for. The level is process-wide, hence the reset to 0 before the test ends.
  logging::SetVlogLevel(3);
  RegisterDock();
  auto logger = MakeLogger();
  logger->RecordEvent(R"({"time":1})");
  logger->RecordEvent("[1]");
  logger->RecordEvent("{");
  logging::SetVlogLevel(0);
  EXPECT_TRUE(log.Contains(-3, "Missing field:name"));
  EXPECT_TRUE(log.Contains(-3, "This is not a dictionary JSON format event: [1]"));
  EXPECT_TRUE(log.Contains(-3, "This is not a JSON format event: {"));
}

TEST_F(MetricsLoggerTest, FilteredCallsReachNoReceiver) {
  RegisterDock();
  auto logger = MakeLogger();
  for (int i = 0; i < 51; ++i)
    logger->RecordEventWithValue("Quillo.Flood", i);
  logger->RecordEvent("end");
  // 50 values, the report of the 51st, then the end marker.
  WaitForCalls(52);
  // The exact size rules out a 51st value call and makes the indexing below valid. Values run from
  // 0, so the last one let through is 49, at index 49.
  ASSERT_EQ(dock_.calls().size(), 52u);
  EXPECT_EQ(dock_.calls()[49], "PostEventWithValue(Quillo.Flood,49)");
  EXPECT_EQ(dock_.calls()[50], "PostQuilloEventProto(0)");
  // Index 0, although the report is call 50: calls with a plain value add nothing to events().
  EXPECT_EQ(dock_.events()[0].name_digest(),
            HashMetricName("Dovrel.BlockedMetrics"));
  EXPECT_EQ(dock_.calls()[51], "PostEvent(end)");
}

TEST_F(MetricsLoggerTest, CallsBeforeTheServiceRegistersAreDelivered) {
  auto logger = MakeLogger();
  logger->RecordEvent("early");
  // Lets the logger's attempt to connect go out while no such service is registered. The early
  // event must be kept until the registration, and no lost connection may be reported.
  task_environment_.RunUntilIdle();
  RegisterDock();
  logger->RecordEvent("late");
  WaitForCalls(2);
  EXPECT_EQ(dock_.calls(), (Calls{"PostEvent(early)", "PostEvent(late)"}));
}

TEST_F(MetricsLoggerTest, ReconnectsAndReportsTheLostConnection) {
  base::test::ScopedLogCapture log;
  RegisterDock();
  auto logger = MakeLogger();
  logger->RecordEvent("before");
  WaitForCalls(1);
  task_environment_.FastForwardBy(base::TimeDelta::FromSeconds(60));
  dock_.DropClients();
  // Recording waits for the second bind, so that "after" is not written to the pipe that was just
  // dropped.
  test::RunUntil([&] { return dock_.binds() == 2; });
  logger->RecordEvent("after");
  WaitForCalls(3);
  // The report goes out on the new pipe ahead of later events; its value 1 stands for one
  // reconnection.
  EXPECT_EQ(dock_.calls(),
            (Calls{"PostEvent(before)",
                   "PostEventWithValue(Dovrel.IotMetricsReceiverMojoCrash,1)",
                   "PostEvent(after)"}));
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Lost the connection to metrics_receiver. "
                           "Relaunching .."));
}

TEST_F(MetricsLoggerTest, RefusingReceiverIsAskedLessAndLessOften) {
  dock_.set_refuse_binds(true);
  RegisterDock();
  auto logger = MakeLogger();
  std::vector<base::TimeTicks> bind_times;
  for (int binds = 1; binds <= 10; ++binds) {
    // Ten binds are timed, which gives the nine gaps compared below.
    test::RunUntil([&] { return dock_.binds() >= binds; });
    bind_times.push_back(base::TimeTicks::Now());
  }
  // At once, at once, then 100 ms doubling up to 5 s.
  const int64_t expected_ms[] = {0, 100, 200, 400, 800, 1600, 3200, 5000, 5000};
  for (size_t i = 0; i < std::size(expected_ms); ++i) {
    // Gap i lies between entries i and i + 1. After 3200 the doubling would give 6400, so the cap
    // of 5000 applies from there on. The upper check allows 10 ms of slack.
    const int64_t gap = (bind_times[i + 1] - bind_times[i]).InMilliseconds();
    EXPECT_GE(gap, expected_ms[i]) << "gap " << i;
    EXPECT_LE(gap, expected_ms[i] + 10) << "gap " << i;
  }

  // Once the service takes binds again, calls flow and the back-off is
  // forgotten after a stable connection.
  dock_.set_refuse_binds(false);
  test::RunUntil([&] { return dock_.binds() >= 11; });
  logger->RecordEvent("through");
  // Looks at the last call instead of a count, because a report of the lost connections comes in
  // ahead of the event.
  test::RunUntil([&] {
    return !dock_.calls().empty() && dock_.calls().back() == "PostEvent(through)";
  });
  // Reported: every reconnection since the last report (one per pipe).
  EXPECT_EQ(dock_.calls().front(),
            "PostEventWithValue(Dovrel.IotMetricsReceiverMojoCrash,1)");
  // Having stood this long, the connection resets the back-off: the next bind must follow the drop
  // within 10 ms, where the old delay would have been 5 s.
  task_environment_.FastForwardBy(MetricsLogger::kStableConnection);
  const int binds = dock_.binds();
  const base::TimeTicks dropped = base::TimeTicks::Now();
  dock_.DropClients();
  test::RunUntil([&] { return dock_.binds() > binds; });
  EXPECT_LE(base::TimeTicks::Now() - dropped,
            base::TimeDelta::FromMilliseconds(10));
}

TEST_F(MetricsLoggerTest, FlushOnDestroyWaitsForTheReceiver) {
  RegisterDock();
  auto logger = MakeLogger(/*flush_on_destroy=*/true);
  logger->RecordEvent("last");
  // The destructor itself waits for the reply to Flush, so both calls are already noted when it
  // returns and no WaitForCalls is needed.
  logger.reset();
  EXPECT_EQ(dock_.calls(), (Calls{"PostEvent(last)", "Flush()"}));
  EXPECT_EQ(MetricsRecorder::GetInstance(), nullptr);
}

// A refused bind closes the pipe, so no reply to Flush can come. The destructor has to take the
// dropped reply as the end of its wait, or this test would hang.
TEST_F(MetricsLoggerTest, FlushOnDestroyDoesNotWaitForAClosedPipe) {
  dock_.set_refuse_binds(true);
  RegisterDock();
  auto logger = MakeLogger(/*flush_on_destroy=*/true);
  logger.reset();  // Returns: the reply is dropped when the pipe closes.
  EXPECT_TRUE(dock_.calls().empty());
}

// The second logger replaces the first as the instance, yet destroying the first still sets it to
// null: the destructor doesn't check whether it is the current one.
TEST_F(MetricsLoggerTest, DestroyingEitherLoggerClearsTheInstance) {
  auto first = MakeLogger();
  auto second = MakeLogger();
  EXPECT_EQ(MetricsRecorder::GetInstance(), second.get());
  first.reset();
  EXPECT_EQ(MetricsRecorder::GetInstance(), nullptr);
}

}  // namespace
}  // namespace ondrel
