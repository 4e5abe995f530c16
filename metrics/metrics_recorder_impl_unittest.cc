#include "metrics/metrics_recorder_impl.h"

#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/metrics/statistics_recorder.h"
#include "base/strings/string_number_conversions.h"
#include "base/test/metrics/histogram_tester.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "components/metrics/compression_utils.h"
#include "components/metrics/test/test_local_state.h"
#include "components/prefs/pref_service.h"
#include "crypto/sha1.h"
#include "gtest/gtest.h"
#include "metrics/metrics_pref_names.h"
#include "metrics/metrics_service_offline.h"
#include "metrics/test/device_fixture.h"
#include "metrics/test/fake_metrics_client.h"
#include "protos/metrics/usage_metrics_log.pb.h"
#include "service_base/metrics_hashes.h"

namespace ondrel {
namespace {

using base::TimeDelta;
using Recorder = MetricsRecorderImpl;

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr EventSource kOwn = EventSource::Own();

// The processes of another user, by a made-up user id.
constexpr EventSource Peer(uid_t uid) { return EventSource::User(uid); }

metrics::GlentUserMetricsExtension ParseLog(const UploadedLog& upload) {
  std::string serialized;
  EXPECT_TRUE(GzipUncompress(upload.compressed_log, &serialized));
  metrics::GlentUserMetricsExtension log;
  EXPECT_TRUE(log.ParseFromString(serialized));
  EXPECT_EQ(upload.log_hash,
            base::HexEncode(crypto::Sha1HashString(serialized)));
  return log;
}

// The name hashes of the events of |logs|.
std::vector<uint64_t> Names(const ::metrics::QuilloLogsProto& logs) {
  std::vector<uint64_t> names;
  for (const auto& event : logs.events())
    names.push_back(event.name_digest());
  return names;
}

// The first (immediate) event of each log handed to the uploader.
std::vector<uint64_t> UploadedEvents(const test::FakeIotMetricsServiceClient& c) {
  std::vector<uint64_t> names;
  for (const UploadedLog& upload : c.uploads.logs)
    names.push_back(ParseLog(upload).quillo_logs().events(0).name_digest());
  return names;
}

class MetricsRecorderImplTest : public testing::Test {
 protected:
  MetricsRecorderImplTest() {
    recorder_ = std::make_unique<Recorder>(&device_.sys_info,
                                           device_.properties(), &delegate_,
                                           prefs_.get(), &client_);
  }

  // A new recorder, as the dock builds one at start-up.
  void Recreate() {
    recorder_ = std::make_unique<Recorder>(&device_.sys_info,
                                           device_.properties(), &delegate_,
                                           prefs_.get(), &client_);
  }

  void StartWith(bool has_reporting_decision, bool opt_in) {
    delegate_.has_reporting_decision = has_reporting_decision;
    prefs_->SetBoolean(kMetricsOptInPref, opt_in);
    recorder_->Start();
    env_.RunUntilIdle();
  }

  void RecordEvents(int count) {
    for (int i = 0; i < count; ++i)
      recorder_->RecordQuilloEvent(recorder_->CreateEventBuilder("E"));
  }

  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  std::unique_ptr<base::StatisticsRecorder> histograms_ =
      base::StatisticsRecorder::CreateTemporaryForTesting();
  test::DeviceFixture device_;
  TestLocalState prefs_{base::BindRepeating(&MetricsServiceOffline::RegisterPrefs)};
  test::FakeOfflineMetricsDelegate delegate_;
  test::FakeIotMetricsServiceClient client_;
  std::unique_ptr<Recorder> recorder_;
};

// Events follow the consent; histograms do not; the start-up ping tells
// which way it went.
TEST_F(MetricsRecorderImplTest, ConsentTable) {
  struct Case {
    bool has_reporting_decision;
    bool opt_in;
    bool queued;
    const char* ping;
  } const kCases[] = {
      {true, false, true, "Quillo.UsageReport.Ping.Enabled"},
      {true, true, true, "Quillo.UsageReport.Ping.Enabled"},
      {false, false, false, "Quillo.UsageReport.Ping.Disabled"},
      {false, true, true, "Quillo.UsageReport.Ping.Enabled"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.has_reporting_decision << c.opt_in);
    recorder_ = std::make_unique<Recorder>(&device_.sys_info,
                                           device_.properties(), &delegate_,
                                           prefs_.get(), &client_);
    client_.uploads.logs.clear();
    client_.events_recorded = 0;
    base::HistogramTester histograms;
    StartWith(c.has_reporting_decision, c.opt_in);
    recorder_->RecordAction("A.B", Peer(1));
    recorder_->RecordHistogramEnum("H.Enum", 2, 5);
    EXPECT_EQ(recorder_->TakeQuilloLogs()->events_size(), c.queued ? 1 : 0);
    EXPECT_EQ(client_.events_recorded, c.queued ? 1 : 0);
    histograms.ExpectUniqueSample("H.Enum", 2, 1);
    EXPECT_EQ(UploadedEvents(client_),
              std::vector<uint64_t>{HashMetricName(c.ping)});
  }
}

TEST_F(MetricsRecorderImplTest, ConsentChangesWhileStarted) {
  StartWith(/*has_reporting_decision=*/false, /*opt_in=*/false);
  base::test::ScopedLogCapture log;
  prefs_->SetBoolean(kMetricsOptInPref, true);
  env_.RunUntilIdle();
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Metrics reporting changed : 1"));
  EXPECT_EQ(Names(*recorder_->TakeQuilloLogs()),
            std::vector<uint64_t>{HashMetricName(Recorder::kEnabledEvent)});

  prefs_->SetBoolean(kMetricsOptInPref, false);
  env_.RunUntilIdle();
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Metrics reporting changed : 0"));
  EXPECT_EQ(client_.enable_calls, (std::vector<bool>{true, false}));
  EXPECT_EQ(UploadedEvents(client_),
            (std::vector<uint64_t>{
                HashMetricName("Quillo.UsageReport.Ping.Disabled"),
                HashMetricName(Recorder::kDisabledEvent)}));
  EXPECT_EQ(recorder_->TakeQuilloLogs()->events_size(), 0);

  // Once stopped the watcher's callback does nothing.
  recorder_->Stop();
  prefs_->SetBoolean(kMetricsOptInPref, true);
  env_.RunUntilIdle();
  EXPECT_EQ(client_.enable_calls.size(), 2u);
}

TEST_F(MetricsRecorderImplTest, PendingLogHoldsAtMost5001Events) {
  StartWith(true, false);
  RecordEvents(Recorder::kMaxPendingEvents);
  RecordEvents(2);
  EXPECT_EQ(client_.events_recorded, Recorder::kMaxPendingEvents);
  std::unique_ptr<::metrics::QuilloLogsProto> logs =
      recorder_->TakeQuilloLogs();
  ASSERT_EQ(logs->events_size(), Recorder::kMaxPendingEvents + 1);
  EXPECT_EQ(logs->events(Recorder::kMaxPendingEvents - 1).name_digest(),
            HashMetricName("E"));
  EXPECT_EQ(logs->events(Recorder::kMaxPendingEvents).name_digest(),
            HashMetricName(Recorder::kLimitedEvent));
  // Counting starts again.
  RecordEvents(1);
  EXPECT_EQ(recorder_->TakeQuilloLogs()->events_size(), 1);
}

// Events as large as the receiver lets through, from processes that each
// keep within their share, fill the log by size first: one marker, then
// nothing, until the log is taken.
TEST_F(MetricsRecorderImplTest, PendingLogIsCappedInBytes) {
  StartWith(true, false);
  auto big_event = [&] {
    auto event = std::make_unique<QuilloEventProto>();
    event->set_name_digest(HashMetricName("Big"));
    event->set_audit_report(std::string(4000, 'r'));
    return event;
  };
  const size_t size = big_event()->ByteSizeLong();
  const int fit = static_cast<int>(Recorder::kMaxPendingBytes / size);
  ASSERT_LT(fit, Recorder::kMaxPendingEvents);
  // Three each: within a process's share.
  auto sender = [](int i) { return Peer(1 + i / 3); };
  for (int i = 0; i < fit + 3; ++i)
    recorder_->RecordQuilloEventProto(big_event(), sender(i));
  EXPECT_EQ(client_.events_recorded, fit);
  std::unique_ptr<::metrics::QuilloLogsProto> logs =
      recorder_->TakeQuilloLogs();
  ASSERT_EQ(logs->events_size(), fit + 1);
  EXPECT_LE(logs->ByteSizeLong(), Recorder::kMaxPendingBytes + 64);
  EXPECT_EQ(logs->events(fit).name_digest(),
            HashMetricName(Recorder::kLimitedEvent));
  // A taken log starts empty in bytes too.
  for (int i = 0; i < fit; ++i)
    recorder_->RecordQuilloEventProto(big_event(), sender(i));
  EXPECT_EQ(recorder_->TakeQuilloLogs()->events_size(), fit);
}

// Text that compresses as little as text can: random characters that need
// no escaping in JSON.
std::string RandomText(std::mt19937* generator, size_t size) {
  static constexpr char kCharacters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
      "!#$%&'()*+,-./:;<=>?@[]^_`{|}~ ";
  std::uniform_int_distribution<size_t> pick(0, sizeof(kCharacters) - 2);
  std::string text;
  for (size_t i = 0; i < size; ++i) text += kCharacters[pick(*generator)];
  return text;
}

// The usage log the provider would close: the pending device log inside
// a log of the daemon's own, as stored (gzip).
size_t StoredLogSize(const ::metrics::QuilloLogsProto& logs) {
  metrics::GlentUserMetricsExtension log;
  log.set_client_id(1);
  log.mutable_system_profile()->set_product_version("92.0.4515.0-K386727");
  *log.mutable_quillo_logs() = logs;
  std::string stored;
  EXPECT_TRUE(GzipCompress(log.SerializeAsString(), &stored));
  return stored.size();
}

// Other processes that send events as large and as random as they may,
// through the receiver's PostEvent and PostQuilloEventProto and through
// the shared sample file (a user action of one record), eight of them
// (within their shares): what they add to one log is capped as it will be
// stored, so the log stays far below the store's limit, and the daemon's
// own events still get in.
TEST_F(MetricsRecorderImplTest, PeerEventsAreCappedAsStored) {
  using Send = void (*)(Recorder*, const std::string& report, EventSource);
  struct Case {
    const char* road;
    size_t report_size;
    int count;
    Send send;
  } const kCases[] = {
      {"PostEvent JSON", 3900, 40,
       [](Recorder* r, const std::string& report, EventSource from) {
         r->RecordAction(
             R"({"name":"Peer.Report","audit_report":")" + report + R"("})",
             from);
       }},
      {"sample file user action", 950, 200,
       [](Recorder* r, const std::string& report, EventSource from) {
         r->RecordAction(R"({"name":"P","audit_report":")" + report + R"("})",
                         from);
       }},
      {"PostQuilloEventProto", 4000, 40,
       [](Recorder* r, const std::string& report, EventSource from) {
         auto event = std::make_unique<QuilloEventProto>();
         event->set_name_digest(HashMetricName("Peer.Proto"));
         event->set_audit_report(report);
         r->RecordQuilloEventProto(std::move(event), from);
       }},
  };
  const EventSource kSenders[] = {EventSource::SampleFile(),
                                  Peer(2),
                                  Peer(3),
                                  Peer(4),
                                  Peer(5),
                                  Peer(6),
                                  Peer(7),
                                  Peer(8)};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.road);
    Recreate();
    StartWith(true, false);
    std::mt19937 generator(11);
    base::test::ScopedLogCapture log;
    for (int i = 0; i < c.count; ++i) {
      c.send(recorder_.get(), RandomText(&generator, c.report_size),
             kSenders[i % std::size(kSenders)]);
    }
    // The docking manager's event, through its logger and the receiver.
    recorder_->RecordAction("Dovrel.Docked", kOwn);

    const std::unique_ptr<::metrics::QuilloLogsProto> logs =
        recorder_->TakeQuilloLogs();
    const int kept = logs->events_size() - 2;
    ASSERT_GT(kept, 0);
    EXPECT_LT(kept, c.count);
    EXPECT_EQ(logs->events(kept).name_digest(),
              HashMetricName(Recorder::kLimitedEvent));
    EXPECT_EQ(logs->events(kept + 1).name_digest(),
              HashMetricName("Dovrel.Docked"));
    // Up to the cap, but not past it.
    const size_t stored = StoredLogSize(*logs);
    EXPECT_LE(stored, Recorder::kMaxPeerStoredBytes);
    EXPECT_GT(stored + c.report_size + 64, Recorder::kMaxPeerStoredBytes);
    EXPECT_EQ(log.CountContaining(
                  "Dropping a metrics event of another process: with it, "
                  "the events of other processes in the next usage log "
                  "would take more than 64000 bytes stored"),
              1u);
    EXPECT_EQ(log.CountContaining("its share"), 0u);
  }
}

// One process takes at most a share of the others' room, in bytes and in
// events, however it sends: it cannot crowd out another process, nor the
// daemon's own components. Each share drop is logged at a rate.
// A text with an "events" map makes hundreds of events: once its sender's
// share is taken, a text is refused whole before it is read, one drop.
TEST_F(MetricsRecorderImplTest, TextsOfAFullShareAreRefusedUnread) {
  StartWith(true, false);
  std::string fan_out = R"({"name":"Peer.Fan","events":{)";
  for (int i = 0; fan_out.size() < 4000; ++i)
    fan_out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
  fan_out += "}}";
  for (int i = 0; i < Recorder::kMaxEventsPerPeer + 1; ++i)
    recorder_->RecordActionWithValue("Peer.Small", i, Peer(10));
  base::test::ScopedLogCapture log;
  for (int i = 0; i < 3; ++i) recorder_->RecordAction(fan_out, Peer(10));
  // Read, its ~470 events would each be a drop: a second line at 1,001.
  EXPECT_EQ(log.CountContaining("Dropping a metrics event of the processes "
                                "of user 10"),
            0u);
  recorder_->RecordActionWithValue("Peer.Small", 1, Peer(10));
  EXPECT_TRUE(log.records().empty());
  // Four drops in all (the first was logged before the capture).
  for (int i = 0; i < 996; ++i)
    recorder_->RecordActionWithValue("Peer.Small", 1, Peer(10));
  EXPECT_EQ(log.CountContaining("1001 dropped for a share"), 1u);
}

// The room the store leaves other processes bounds their events in each
// log, read as the log starts; the daemon's own still go in.
TEST_F(MetricsRecorderImplTest, OtherProcessesGetTheRoomTheStoreLeaves) {
  uint64_t room = 8000;
  recorder_->SetPeerStoredRoom(base::BindRepeating(
      [](const uint64_t* room) { return *room; }, base::Unretained(&room)));
  StartWith(true, false);
  // One event of about 600 bytes stored; a share is 2,000 bytes.
  const std::string report =
      R"({"name":"Peer.Report","audit_report":")" + std::string(580, 'r') +
      R"("})";
  auto peer_events = [&](const ::metrics::QuilloLogsProto& logs) {
    int count = 0;
    for (const QuilloEventProto& event : logs.events())
      count += event.name_digest() == HashMetricName("Peer.Report");
    return count;
  };
  auto own_events = [&](const ::metrics::QuilloLogsProto& logs) {
    int count = 0;
    for (const QuilloEventProto& event : logs.events())
      count += event.name_digest() == HashMetricName("Dovrel.Docked");
    return count;
  };
  struct Case {
    uint64_t room;
    int peer_events;  // of 10 from each of two users
  } const kCases[] = {
      {8000, 6},      // 3 in each share of 2,000
      {0, 0},         // the store is short: none
      {1000000, 20},  // the log's own limit holds
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.room);
    room = c.room;
    recorder_->TakeQuilloLogs();  // the room is read as a log starts
    for (int i = 0; i < 10; ++i) {
      recorder_->RecordAction(report, Peer(10));
      recorder_->RecordAction(report, Peer(11));
    }
    recorder_->RecordAction("Dovrel.Docked", kOwn);
    const auto logs = recorder_->TakeQuilloLogs();
    EXPECT_EQ(peer_events(*logs), c.peer_events);
    EXPECT_EQ(own_events(*logs), 1);
  }
}

TEST_F(MetricsRecorderImplTest, EachProcessTakesAtMostItsShare) {
  StartWith(true, false);
  std::mt19937 generator(61);
  base::test::ScopedLogCapture log;
  // The size of its events: 40 of 3,900 random characters, that would
  // otherwise take the whole room.
  for (int i = 0; i < 40; ++i) {
    recorder_->RecordAction(R"({"name":"Peer.Report","audit_report":")" +
                                RandomText(&generator, 3900) + R"("})",
                            Peer(10));
  }
  // Then smaller ones, still refused: its share is taken for this log.
  recorder_->RecordActionWithValue("Peer.Small", 1, Peer(10));
  // The number of its events: tiny ones.
  for (int i = 0; i < 3000; ++i)
    recorder_->RecordQuilloEventProto(std::make_unique<QuilloEventProto>(),
                                      Peer(11));
  // Another process, and the daemon's own, still get in.
  recorder_->RecordAction("Other.Event", Peer(12));
  recorder_->RecordAction("Dovrel.Docked", kOwn);

  const std::unique_ptr<::metrics::QuilloLogsProto> logs =
      recorder_->TakeQuilloLogs();
  ASSERT_GE(logs->events_size(), 3);
  const int big = 4;  // 3,920 bytes each in a share of 16,000.
  EXPECT_EQ(logs->events(big).name_digest(),
            HashMetricName(Recorder::kLimitedEvent));
  EXPECT_EQ(logs->events_size(), big + 1 + Recorder::kMaxEventsPerPeer + 2);
  EXPECT_EQ(logs->events(big + 1).name_digest(), 0u);
  EXPECT_EQ(logs->events(logs->events_size() - 2).name_digest(),
            HashMetricName("Other.Event"));
  EXPECT_EQ(logs->events(logs->events_size() - 1).name_digest(),
            HashMetricName("Dovrel.Docked"));
  ::metrics::QuilloLogsProto first;
  for (int i = 0; i < big; ++i) *first.add_events() = logs->events(i);
  EXPECT_LE(first.ByteSizeLong(), Recorder::kMaxBytesPerPeer);
  // 37 drops of process 10 and 2,000 of process 11: the first drop, and
  // one in a thousand.
  EXPECT_EQ(log.CountContaining("its share of the room of other processes"),
            3u);
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_ERROR,
      "Dropping a metrics event of the processes of user 10: its events in the next usage "
      "log would take more than its share of the room of other processes "
      "(1000 events, 16000 bytes); 1 dropped for a share in this log so "
      "far"));
  EXPECT_EQ(log.CountContaining("Dropping a metrics event of the processes of user 11"), 2u);

  // A new log gives every process its share again. An event larger than
  // a whole share is refused, and takes none of it.
  auto huge = std::make_unique<QuilloEventProto>();
  huge->set_audit_report(std::string(Recorder::kMaxBytesPerPeer, 'h'));
  recorder_->RecordQuilloEventProto(std::move(huge), Peer(10));
  recorder_->RecordActionWithValue("Peer.Small", 1, Peer(10));
  EXPECT_EQ(Names(*recorder_->TakeQuilloLogs()),
            (std::vector<uint64_t>{HashMetricName(Recorder::kLimitedEvent),
                                   HashMetricName("Peer.Small")}));
}

// Once the log is full for its size, the drops are logged as ERRORs, the
// first and then one in a thousand, counted per log; the daemon's own
// events still go in.
TEST_F(MetricsRecorderImplTest, EventsDroppedForSizeAreLoggedAtARate) {
  StartWith(true, false);
  std::mt19937 generator(3);
  base::test::ScopedLogCapture log;
  // From eight processes, each within its share.
  auto send = [&](int count, size_t size) {
    for (int i = 0; i < count; ++i) {
      auto event = std::make_unique<QuilloEventProto>();
      event->set_audit_report(RandomText(&generator, size));
      recorder_->RecordQuilloEventProto(std::move(event), Peer(1 + i % 8));
    }
  };
  send(30, 4000);
  ASSERT_LT(client_.events_recorded, 30);
  // However small, they are dropped until the log is taken.
  send(2000, 1);
  EXPECT_EQ(log.CountContaining("Dropping a metrics event of another process"),
            3u);
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_ERROR,
      "Dropping a metrics event of another process: with it, the events of "
      "other processes in the next usage log would take more than 64000 "
      "bytes stored (or 1048576 in memory); 2001 dropped for this log so "
      "far"));
  // The daemon's own: the heartbeat, the flush of a quiet period (none
  // here) and the consent marker.
  recorder_->RecordActionWithValue("Own.Heartbeat", 1, kOwn);
  prefs_->SetBoolean(kMetricsOptInPref, false);
  prefs_->SetBoolean(kMetricsOptInPref, true);
  env_.RunUntilIdle();
  const std::vector<uint64_t> names = Names(*recorder_->TakeQuilloLogs());
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[names.size() - 3], HashMetricName(Recorder::kLimitedEvent));
  EXPECT_EQ(names[names.size() - 2], HashMetricName("Own.Heartbeat"));
  EXPECT_EQ(names.back(), HashMetricName(Recorder::kEnabledEvent));

  // A new log has the room again, and its first drop is logged again.
  const int recorded = client_.events_recorded;
  send(30, 4000);
  EXPECT_GT(client_.events_recorded, recorded + 10);
  EXPECT_EQ(log.CountContaining("Dropping a metrics event of another process"),
            4u);
}

// Other processes fill at most 4,000 of the 5,000 events of a log, so the
// daemon's own always have 1,000; those are bounded too. Drops for the
// count are reported once per log.
TEST_F(MetricsRecorderImplTest, TheCountLeavesTheDaemonItsRoom) {
  StartWith(true, false);
  base::test::ScopedLogCapture log;
  // Ten processes of 500 events each: the last 1,000 are refused.
  for (int i = 0; i < 5000; ++i)
    recorder_->RecordActionWithValue("Peer.E", i, Peer(1 + i / 500));
  EXPECT_EQ(client_.events_recorded, Recorder::kMaxPeerEvents);
  EXPECT_EQ(log.CountContaining("Dropping a metrics event of another "
                                "process: the next usage log already holds "
                                "4000 events of other processes; 1 dropped "
                                "for this log so far"),
            1u);
  // The daemon's own: 1,000 more, then the heartbeat is over the count,
  // and so is any other process's.
  RecordEvents(Recorder::kMaxPendingEvents - Recorder::kMaxPeerEvents);
  recorder_->RecordActionWithValue("Own.Heartbeat", 1, kOwn);
  recorder_->RecordAction("Peer.Late", Peer(11));
  EXPECT_EQ(client_.events_recorded, Recorder::kMaxPendingEvents);
  const std::vector<uint64_t> names = Names(*recorder_->TakeQuilloLogs());
  ASSERT_EQ(names.size(), Recorder::kMaxPendingEvents + 1u);
  EXPECT_EQ(names[Recorder::kMaxPeerEvents],
            HashMetricName(Recorder::kLimitedEvent));
  EXPECT_EQ(names.back(), HashMetricName("E"));
  EXPECT_EQ(log.CountContaining("device events: "), 1u);
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "A usage log holds at most 5000 device events: 2 "
                           "more were dropped from this one (1 of the "
                           "daemon's own)"));
  // A log without drops says nothing.
  RecordEvents(1);
  recorder_->TakeQuilloLogs();
  EXPECT_EQ(log.CountContaining("device events: "), 1u);
}

// The tablet may switch the consent at will: a log holds one consent
// marker, with the time of the latest switch, and the uploads refused
// while one is in flight are logged at a rate.
TEST_F(MetricsRecorderImplTest, ConsentSwitchesAreBounded) {
  client_.uploads.answer_at_once = false;
  StartWith(false, true);
  base::test::ScopedLogCapture log;
  for (int i = 0; i < 3; ++i) {
    env_.FastForwardBy(TimeDelta::FromSeconds(1));
    prefs_->SetBoolean(kMetricsOptInPref, false);
    prefs_->SetBoolean(kMetricsOptInPref, true);
  }
  const int64_t last_ms =
      (base::TimeTicks::Now() - base::TimeTicks()).InMilliseconds();
  env_.FastForwardBy(TimeDelta::FromSeconds(1));
  for (int i = 0; i < 2000; ++i) {
    prefs_->SetBoolean(kMetricsOptInPref, false);
    prefs_->SetBoolean(kMetricsOptInPref, true);
  }
  recorder_->RecordAction("After", kOwn);
  std::unique_ptr<::metrics::QuilloLogsProto> logs =
      recorder_->TakeQuilloLogs();
  EXPECT_EQ(Names(*logs),
            (std::vector<uint64_t>{HashMetricName(Recorder::kEnabledEvent),
                                   HashMetricName("After")}));
  EXPECT_EQ(logs->events(0).time_ms(), last_ms + 1000);
  // The first Disabled upload is in flight: the rest are refused, the
  // first with a line and the others held back until the next one.
  EXPECT_EQ(log.CountContaining("is discarded because MetricsRecorder still "
                                "busy"),
            1u);
  env_.FastForwardBy(Recorder::kBusyLogInterval);
  prefs_->SetBoolean(kMetricsOptInPref, false);
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Quillo.UsageReport.Disabled is discarded because "
                           "MetricsRecorder still busy uploading previous "
                           "event (2001 more since the last line)"));
  // A new log takes a marker of its own.
  prefs_->SetBoolean(kMetricsOptInPref, true);
  EXPECT_EQ(Names(*recorder_->TakeQuilloLogs()),
            std::vector<uint64_t>{HashMetricName(Recorder::kEnabledEvent)});
}

TEST_F(MetricsRecorderImplTest, EventsOutsideStartAndStopAreDropped) {
  base::test::ScopedLogCapture log;
  RecordEvents(1);
  StartWith(true, false);
  recorder_->Stop();
  recorder_->RecordAction("late", kOwn);
  EXPECT_EQ(log.CountContaining(
                "Cannot record metrics event after MetricsRecorder stopped."),
            2u);
  EXPECT_EQ(recorder_->TakeQuilloLogs()->events_size(), 0);
  recorder_->UploadUsageReportPing();
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Metrics service has not started."));
}

TEST_F(MetricsRecorderImplTest, QuietPeriodsGetOneFlushEvent) {
  StartWith(true, false);
  env_.FastForwardBy(Recorder::kTickPeriod);
  EXPECT_EQ(Names(*recorder_->TakeQuilloLogs()),
            std::vector<uint64_t>{HashMetricName(Recorder::kFlushEvent)});
  // The flush event itself does not count for the next period.
  env_.FastForwardBy(Recorder::kTickPeriod - TimeDelta::FromSeconds(1));
  RecordEvents(1);
  env_.FastForwardBy(TimeDelta::FromSeconds(1));
  EXPECT_EQ(Names(*recorder_->TakeQuilloLogs()),
            std::vector<uint64_t>{HashMetricName("E")});
  env_.FastForwardBy(Recorder::kTickPeriod);
  EXPECT_EQ(recorder_->TakeQuilloLogs()->events_size(), 1);
}

TEST_F(MetricsRecorderImplTest, ImmediateUploadRetries) {
  struct Case {
    int response_code;
    // Seconds after the first attempt.
    std::vector<int> attempts;
  } const kCases[] = {
      {200, {0}},
      {400, {0}},
      {500, {0, 32, 96, 224, 480}},
      {0, {0, 32, 96, 224, 480}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.response_code);
    recorder_ = std::make_unique<Recorder>(&device_.sys_info,
                                           device_.properties(), &delegate_,
                                           prefs_.get(), &client_);
    client_.uploads = FakeUploadRecord();
    client_.uploads.result.response_code = c.response_code;
    base::test::ScopedLogCapture log;
    const base::TimeTicks start = base::TimeTicks::Now();
    std::vector<int> attempts;
    recorder_->Start();
    for (int second = 0; second <= 1000; ++second) {
      env_.RunUntilIdle();
      while (attempts.size() < client_.uploads.logs.size())
        attempts.push_back(
            static_cast<int>((base::TimeTicks::Now() - start).InSeconds()));
      env_.FastForwardBy(TimeDelta::FromSeconds(1));
    }
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(log.CountContaining("Upload immediate event with response code " +
                                  base::NumberToString(c.response_code)),
              c.attempts.size());
    EXPECT_EQ(log.Contains(logging::LOGGING_ERROR,
                           "Upload opt-out event still failed after multiple "
                           "retries."),
              c.attempts.size() > 1);
  }
}

TEST_F(MetricsRecorderImplTest, OneImmediateUploadPerNameAtATime) {
  client_.uploads.answer_at_once = false;
  StartWith(true, false);
  base::test::ScopedLogCapture log;
  recorder_->UploadUsageReportPing();
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Quillo.UsageReport.Ping.Enabled is discarded "
                           "because MetricsRecorder still busy uploading "
                           "previous event"));
  EXPECT_EQ(client_.uploads.logs.size(), 1u);
  client_.last_uploader->Complete({200, 0, true});
  env_.RunUntilIdle();
  recorder_->UploadUsageReportPing();
  EXPECT_EQ(client_.uploads.logs.size(), 2u);
}

TEST_F(MetricsRecorderImplTest, ImmediateLogContents) {
  test::DeviceFixture::SetProperty("persist.glent.virtual.track", "beta");
  device_.WriteHardwareFile("mic=m2\n");
  Recreate();
  device_.sys_info.product_name = "dock-product";
  device_.sys_info.serial_number = "SN9";
  prefs_->SetString(kCloudDeviceIdPref, "cloud-1");
  StartWith(true, false);
  ASSERT_EQ(client_.uploads.logs.size(), 1u);
  const UploadedLog& upload = client_.uploads.logs[0];
  EXPECT_EQ(upload.log_hash.size(), 40u);
  EXPECT_EQ(upload.log_signature, "");
  EXPECT_EQ(client_.mime_types, std::vector<std::string>{"application/vnd.glent.kpx"});
  EXPECT_EQ(client_.service_kinds, std::vector<int>{0});

  const metrics::GlentUserMetricsExtension log = ParseLog(upload);
  EXPECT_EQ(log.product(), 35);
  EXPECT_EQ(log.client_id(), HashMetricName(client_.client_id));
  EXPECT_EQ(log.system_profile().product_version(), "92.0.4515.0-K386727");
  EXPECT_GT(log.system_profile().build_time(), 0);
  EXPECT_EQ(log.system_profile().channel(),
            metrics::SystemProfileProto::CHANNEL_BETA);
  EXPECT_EQ(log.system_profile().hardware().hardware_kind(), "dock-product");
  const auto& logs = log.quillo_logs();
  ASSERT_EQ(logs.events_size(), 1);
  EXPECT_TRUE(logs.events(0).has_time_ms());
  EXPECT_FALSE(logs.events(0).has_value());
  EXPECT_EQ(logs.device_info().serial_number(), "SN9");
  EXPECT_EQ(logs.device_info().hardware_info().mic(), "m2");
  EXPECT_EQ(logs.device_mutable_info().cloud_device_id(), "cloud-1");
  EXPECT_EQ(logs.virtual_track_hash(), HashToUint32("beta"));
}

// The factory file is read once, when the recorder is made, as the
// device metrics provider reads it: later immediate logs carry those facts.
TEST_F(MetricsRecorderImplTest, ImmediateLogsUseTheFactsReadAtStartUp) {
  device_.WriteHardwareFile("mic=m2\namp=a1\n");
  Recreate();
  device_.WriteHardwareFile("mic=changed\n");
  StartWith(true, false);
  ASSERT_TRUE(base::DeleteFile(device_.hardware_file()));
  recorder_->UploadUsageReportPing();
  env_.RunUntilIdle();
  ASSERT_EQ(client_.uploads.logs.size(), 2u);
  for (const UploadedLog& upload : client_.uploads.logs) {
    const metrics::GlentUserMetricsExtension log = ParseLog(upload);
    const auto& hardware = log.quillo_logs().device_info().hardware_info();
    EXPECT_EQ(hardware.mic(), "m2");
    EXPECT_EQ(hardware.amp(), "a1");
  }
}

TEST_F(MetricsRecorderImplTest, ActionsAndJsonEvents) {
  StartWith(true, false);
  logging::SetVlogLevel(1);
  base::test::ScopedLogCapture log;
  recorder_->RecordActionWithValue("V", -1, kOwn);
  logging::SetVlogLevel(0);
  EXPECT_EQ(log.CountContaining("Record action V with value -1 : hex "
                                "ffffffffffffffff"),
            1u);

  // Integers count as members, nothing is too large, values saturate.
  recorder_->RecordAction(
      R"({"name":"J","events":{"a":2,"b":1.5,"c":1e300,"d":"x"}})", Peer(1));
  recorder_->RecordAction(R"({"name":"K","value":-1e300,"time":5})", Peer(1));
  recorder_->RecordAction(R"({"time":5})", Peer(1));
  recorder_->RecordAction("Plain", Peer(1));
  const auto logs = recorder_->TakeQuilloLogs();
  ASSERT_EQ(logs->events_size(), 7);
  EXPECT_EQ(logs->events(0).value(), -1);
  const std::vector<std::pair<std::string, int64_t>> kExpected = {
      {"J.a", 2},
      {"J.b", 1},
      {"J.c", std::numeric_limits<int64_t>::max()},
      {"K", std::numeric_limits<int64_t>::min()},
  };
  for (size_t i = 0; i < kExpected.size(); ++i) {
    EXPECT_EQ(logs->events(i + 1).name_digest(),
              HashMetricName(kExpected[i].first));
    EXPECT_EQ(logs->events(i + 1).value(), kExpected[i].second);
  }
  EXPECT_EQ(logs->events(5).name_digest(), HashMetricName(R"({"time":5})"));
  EXPECT_EQ(logs->events(6).name_digest(), HashMetricName("Plain"));
}

TEST_F(MetricsRecorderImplTest, EventsFromAnotherThreadArePosted) {
  StartWith(true, false);
  std::thread other([&] { recorder_->RecordAction("FromThread", Peer(1)); });
  other.join();
  EXPECT_EQ(recorder_->TakeQuilloLogs()->events_size(), 0);
  env_.RunUntilIdle();
  EXPECT_EQ(Names(*recorder_->TakeQuilloLogs()),
            std::vector<uint64_t>{HashMetricName("FromThread")});
  // Posted after the recorder is gone: dropped.
  std::thread late([&] { recorder_->RecordAction("Late", Peer(1)); });
  late.join();
  recorder_.reset();
  env_.RunUntilIdle();
}

// What each histogram call records, with peer arguments at the limits.
TEST_F(MetricsRecorderImplTest, HistogramCalls) {
  StartWith(true, false);
  base::HistogramTester histograms;
  base::test::ScopedLogCapture log;
  recorder_->RecordHistogramTime("T", 1500, 1, 10000, 50);
  recorder_->RecordHistogramCount("C", 7, 1, 1000, 50);
  recorder_->RecordHistogramCountRepeated("R", 7, 1, 1000, 50, 3);
  recorder_->RecordHistogramEnum("En", 3, 10);
  recorder_->RecordHistogramEnum("Max", 3, kInt32Max);
  recorder_->RecordHistogramEnum("Zero", 0, 0);
  recorder_->RecordHistogramCount("Bad", 7, 10, 1, -5);
  recorder_->RecordHistogramSparse("S", -42);
  // The same name as another type: dropped.
  recorder_->RecordHistogramSparse("C", 1);
  recorder_->RecordHistogramCountRepeated("R", 7, 1, 1000, 50, -3);
  histograms.ExpectUniqueSample("T", 1500, 1);
  histograms.ExpectUniqueSample("C", 7, 1);
  histograms.ExpectUniqueSample("R", 7, 3);
  histograms.ExpectUniqueSample("En", 3, 1);
  histograms.ExpectUniqueSample("Max", 3, 1);
  histograms.ExpectTotalCount("Zero", 0);
  histograms.ExpectTotalCount("Bad", 0);
  histograms.ExpectUniqueSample("S", -42, 1);
  for (const char* name : {"T", "C", "R", "En", "Max", "S"}) {
    EXPECT_TRUE(base::StatisticsRecorder::FindHistogram(name)->flags() &
                base::HistogramBase::kUmaTargetedHistogramFlag)
        << name;
  }
}

// A client naming ever new values of one sparse histogram: the histogram
// keeps a bounded number of them, and those it keeps go on counting.
TEST_F(MetricsRecorderImplTest, SparseHistogramKeepsBoundedValues) {
  StartWith(true, false);
  base::HistogramTester histograms;
  base::test::ScopedLogCapture log;
  constexpr int32_t kKept =
      static_cast<int32_t>(PeerHistograms::kMaxSparseValuesPerHistogram);
  // The first of its 1,000 drops is logged.
  for (int32_t value = 0; value < 2 * kKept; ++value)
    recorder_->RecordHistogramSparse("Spread", value);
  recorder_->RecordHistogramSparse("Spread", 0);
  EXPECT_EQ(histograms.GetAllSamples("Spread").size(),
            static_cast<size_t>(kKept));
  histograms.ExpectBucketCount("Spread", 0, 2);
  histograms.ExpectBucketCount("Spread", kKept, 0);
  EXPECT_EQ(log.CountContaining("of sparse histogram Spread"), 1u);
}

}  // namespace
}  // namespace ondrel
