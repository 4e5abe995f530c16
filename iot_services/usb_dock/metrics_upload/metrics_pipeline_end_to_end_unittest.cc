// The whole road of a metric: a component's logger, the broker, the dock
// service's receiver and recorder, the metrics service's rotation, the
// local store's file, the dock metrics manager, the router over a real
// socket to the stand-in dockd, and the tablet, which reads the usage log
// inside the Metrics message and acknowledges it.

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/metrics/histogram_functions.h"
#include "base/metrics/statistics_recorder.h"
#include "base/path_service.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "components/metrics/compression_utils.h"
#include "components/metrics/metric_sample.h"
#include "components/prefs/pref_service_factory.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/public/cpp/external_service.h"
#include "external_mojo/test/test_util.h"
#include "gtest/gtest.h"
#include "iot_services/metrics/metrics_logger.h"
#include "iot_services/usb_dock/link/dock_stream.h"
#include "iot_services/usb_dock/link/dockd_connector_impl.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "iot_services/usb_dock/metrics_upload/dock_metrics_manager.h"
#include "metrics/metrics_sender.h"
#include "metrics/metrics_service_client_impl.h"
#include "metrics/metrics_service_offline.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/test/pipes_from_child.h"
#include "protos/metrics/usage_metrics_log.pb.h"
#include "service_base/metrics_hashes.h"
#include "service_base/path_provider.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"
#include "testing/dockd/fake_dockd.h"
#include "testing/dockd/fake_dockd_script.h"
#include "testing/dockd/fake_tablet.h"

namespace ondrel {
namespace {

namespace metrics_mojom = ::ondrel::iot::metrics::mojom;

constexpr char kHistogram[] = "Dovrel.Pipeline.Stage";
constexpr char kEvent[] = "Dovrel.Pipeline.Docked";
constexpr char kPeerEvent[] = "Peer.Report";
constexpr char kPeerSparse[] = "Peer.File.Sparse";
// Recorded by the daemon itself, not through the receiver.
constexpr char kOwnHistogram[] = "Dovrel.Pipeline.Own";
constexpr char kHeartbeat[] = "Quillo.System.Time.Heartbeat";

// The dock service as the broker sees it.
class DockService : public ExternalService {
 public:
  using ExternalService::bundle;
};

// What the tablet found in one Metrics message.
struct ReceivedLog {
  uint64_t index = 0;
  size_t stored_size = 0;
  bool has_histogram = false;
  bool has_own_histogram = false;
  std::map<uint64_t, int64_t> histogram_counts;
  bool has_event = false;
  bool has_heartbeat = false;
  int peer_events = 0;
};

class MetricsPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    const base::FilePath root = temp_dir_.GetPath();
    properties_dir_.emplace("PROPERTY_STANDIN_DIR",
                            root.Append("properties").value());
    ASSERT_TRUE(base::PathService::Override(kPathKeyHomeDir,
                                            root.Append("data/home")));
    storage_dir_ = root.Append("local");
    pref_factory_.SetUserPrefsFile(root.Append(".yarnet.conf"),
                                   env_.GetMainThreadTaskRunner());

    broker_ = std::make_unique<ExternalMojoBroker>(root.Append("broker").value());
    connector_ = test::ConnectInProcess(broker_.get());
    logger_ = std::make_unique<MetricsLogger>(connector_.get(),
                                              MetricsBackend::kOffline, false);

    ASSERT_TRUE(dockd_.Listen(root.Append("dockd")));
    dockd_connector_ = std::make_unique<DockdConnectorImpl>(
        base::BindRepeating(&DockdConnectorImpl::ConnectToSocketAt,
                            root.Append("dockd").value()));
    router_ = std::make_unique<MessageRouter>(dockd_connector_.get(),
                                              logger_.get());
    manager_ = std::make_unique<DockMetricsManager>(
        service_.bundle(), router_.get(), &sys_info_, &pref_factory_,
        storage_dir_);
    connector_->RegisterService("usb_dock", &service_);
    tablet_.set_response_callback(base::BindRepeating(
        &MetricsPipelineTest::OnResponse, base::Unretained(this)));
    router_->Start();
    ASSERT_TRUE(RunUntil([&] {
      return router_->protocol_connection_state_for_testing() ==
             ProtocolConnectionState::kConnected;
    }));
  }

  void TearDown() override {
    peer_.reset();
    peer_connector_.reset();
    manager_.reset();
    router_.reset();
    dockd_connector_.reset();
    logger_.reset();
    env_.RunUntilIdle();
    base::PathService::RemoveOverrideForTests(kPathKeyHomeDir);
  }

  // Runs ready work (sockets included) until |done| holds; the mock clock
  // stays where it is.
  bool RunUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 10000; ++i) {
      if (done())
        return true;
      env_.RunUntilIdle();
    }
    return done();
  }

  size_t StoredFiles() {
    size_t count = 0;
    base::FileEnumerator files(storage_dir_, false,
                               base::FileEnumerator::FILES);
    for (base::FilePath path = files.Next(); !path.empty();
         path = files.Next()) {
      ++count;
    }
    return count;
  }

  // The tablet's side: read the usage log inside each Metrics message.
  void OnResponse(const dock_proto::DockResponse& response) {
    dock_proto::DovrelDockResponse vendor;
    if (!response.vendor_response().UnpackTo(&vendor) || !vendor.has_metrics())
      return;
    ReceivedLog received;
    received.index = vendor.metrics().index();
    received.stored_size = vendor.metrics().payload().size();
    std::string serialized;
    EXPECT_TRUE(GzipUncompress(vendor.metrics().payload(), &serialized));
    metrics::GlentUserMetricsExtension log;
    EXPECT_TRUE(log.ParseFromString(serialized));
    for (const auto& histogram : log.histogram_event()) {
      received.has_histogram |=
          histogram.name_digest() == HashMetricName(kHistogram);
      received.has_own_histogram |=
          histogram.name_digest() == HashMetricName(kOwnHistogram);
      for (const auto& bucket : histogram.bucket())
        received.histogram_counts[histogram.name_digest()] += bucket.count();
    }
    for (const auto& event : log.quillo_logs().events()) {
      received.has_event |= event.name_digest() == HashMetricName(kEvent);
      received.has_heartbeat |=
          event.name_digest() == HashMetricName(kHeartbeat);
      received.peer_events += event.name_digest() == HashMetricName(kPeerEvent);
    }
    received_.push_back(received);
  }

  // Another process on the broker (its pipe made by another process, as
  // the receiver tells them apart) sends 40 events with 3,900 random
  // characters each: about 118 KB once compressed, more than one stored
  // log may hold.
  metrics_mojom::MetricsReceiver* ConnectPeerWithLargeEvents() {
    mojo::test::PipesFromChild pipe = mojo::test::MakePipesInChild();
    CHECK_EQ(pipe.ends.size(), 2u);
    peer_connector_ = test::ConnectInProcess(broker_.get());
    peer_connector_->BindInterface("usb_dock",
                                   metrics_mojom::MetricsReceiver::Name_,
                                   std::move(pipe.ends[1]), /*async=*/false);
    peer_.Bind(mojo::PendingRemote<metrics_mojom::MetricsReceiver>(
        std::move(pipe.ends[0]), 0));
    std::uniform_int_distribution<int> character('#', '~');
    for (int i = 0; i < 40; ++i) {
      std::string report;
      while (report.size() < 3900) {
        const char c = static_cast<char>(character(generator_));
        if (c != '\\') report += c;
      }
      peer_->PostEvent(std::string(R"({"name":")") + kPeerEvent +
                       R"(","audit_report":")" + report + R"("})");
    }
    return peer_.get();
  }

  // The log that holds the peer's events; null when none does.
  ReceivedLog* LogWithPeerEvents() {
    for (ReceivedLog& received : received_) {
      if (received.peer_events > 0) return &received;
    }
    return nullptr;
  }

  // Waits until the receiver has seen what the peer sent.
  bool Flush(metrics_mojom::MetricsReceiver* peer) {
    bool flushed = false;
    peer->Flush(base::BindOnce([](bool* f) { *f = true; }, &flushed));
    return RunUntil([&] { return flushed; });
  }

  // Waits until every receiver has seen what |logger| sent.
  bool Flush(MetricsLogger* logger) {
    bool flushed = false;
    logger->FlushForTesting(
        base::BindOnce([](bool* f) { *f = true; }, &flushed));
    return RunUntil([&] { return flushed; });
  }

  // The next rotation closes a log; true once the store has it.
  bool RotateUntilStored() {
    const size_t before = StoredFiles();
    env_.FastForwardBy(DockMetricsManager::kUploadInterval +
                       base::TimeDelta::FromSeconds(5));
    return RunUntil([&] { return StoredFiles() > before; });
  }

  // The tablet takes every stored log, acknowledging each.
  void CollectEveryLog() {
    tablet_.SendRequest(*testing::MakeRequest(
        "connection_listening_internet_authenticated", "status", 1));
    size_t acknowledged = 0;
    while (RunUntil([&] { return received_.size() > acknowledged; })) {
      Acknowledge(received_[acknowledged].index);
      ++acknowledged;
    }
  }

  void Acknowledge(uint64_t index) {
    dock_proto::DovrelDockRequest inner;
    inner.mutable_metrics_status()->set_index(index);
    inner.mutable_metrics_status()->set_success(true);
    dock_proto::DockRequest request;
    request.set_request_id("ack" + std::to_string(index));
    request.set_sequence_number(1);
    request.mutable_vendor_request()->PackFrom(inner);
    // A successful status gets no reply, so it goes as plain stream bytes.
    std::string bytes;
    ASSERT_TRUE(SerializeDelimited(request, &bytes));
    tablet_.SendStreamBytes(bytes);
  }

  // The store's thread and the thread pool run on the test's thread.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO,
      base::test::TaskEnvironment::ThreadingMode::MAIN_THREAD_ONLY};
  std::unique_ptr<base::StatisticsRecorder> histograms_ =
      base::StatisticsRecorder::CreateTemporaryForTesting();
  base::ScopedTempDir temp_dir_;
  std::optional<base::ScopedEnvironmentVariableOverride> properties_dir_;
  base::FilePath storage_dir_;
  PrefServiceFactory pref_factory_;
  std::unique_ptr<ExternalMojoBroker> broker_;
  std::unique_ptr<ExternalConnector> connector_;
  DockService service_;
  std::unique_ptr<MetricsLogger> logger_;
  testing::FakeDockd dockd_{nullptr};
  testing::FakeTablet tablet_{&dockd_, nullptr};
  std::unique_ptr<DockdConnectorImpl> dockd_connector_;
  std::unique_ptr<MessageRouter> router_;
  FakeQuilloSysInfo sys_info_;
  std::unique_ptr<DockMetricsManager> manager_;
  std::vector<ReceivedLog> received_;
  std::mt19937 generator_{5};
  std::unique_ptr<ExternalConnector> peer_connector_;
  mojo::Remote<metrics_mojom::MetricsReceiver> peer_;
};

TEST_F(MetricsPipelineTest, RecordedMetricReachesTheTabletAndIsDeleted) {
  // A component records; the logger's calls reach the recorder through
  // the broker.
  logger_->RecordHistogramEnum(kHistogram, 3, 10);
  logger_->RecordEvent(kEvent);
  ASSERT_TRUE(Flush(logger_.get()));

  // The next rotation closes them into a log, which the store keeps.
  ASSERT_TRUE(RotateUntilStored());

  // The tablet listens with internet on an authenticated link: the logs
  // come one at a time, newest first, each acknowledged.
  CollectEveryLog();
  ASSERT_FALSE(received_.empty());
  EXPECT_TRUE(received_[0].has_histogram);
  EXPECT_TRUE(received_[0].has_event);
  EXPECT_TRUE(RunUntil([&] { return StoredFiles() == 0; }));
  EXPECT_TRUE(tablet_.problems().empty());
}

// Another process on the broker sends 40 events with 3,900 random
// characters each (about 118 KB once compressed, more than one stored log
// may hold): the interval's log is still stored and reaches the tablet,
// with the dock's own data, also what it records after, and as many of the
// peer's events as its share of the room for other processes takes.
TEST_F(MetricsPipelineTest, APeersLargeEventsLeaveTheLogStored) {
  logger_->RecordHistogramEnum(kHistogram, 3, 10);
  ASSERT_TRUE(Flush(logger_.get()));

  metrics_mojom::MetricsReceiver* peer = ConnectPeerWithLargeEvents();
  base::test::ScopedLogCapture log;
  ASSERT_TRUE(Flush(peer));
  // Its user's processes take their share of the room of other processes.
  EXPECT_EQ(log.CountContaining(
                "Dropping a metrics event of the processes of user " +
                std::to_string(geteuid())),
            1u);
  // A docking after it still goes into the log.
  logger_->RecordEvent(kEvent);
  ASSERT_TRUE(Flush(logger_.get()));

  ASSERT_TRUE(RotateUntilStored());
  EXPECT_EQ(log.CountContaining("Dropping a usage log"), 0u);

  CollectEveryLog();
  const ReceivedLog* with_peer_events = LogWithPeerEvents();
  ASSERT_TRUE(with_peer_events);
  EXPECT_TRUE(with_peer_events->has_histogram);
  EXPECT_TRUE(with_peer_events->has_event);
  EXPECT_TRUE(with_peer_events->has_heartbeat);
  EXPECT_LT(with_peer_events->peer_events, 40);
  EXPECT_LE(with_peer_events->stored_size, 102400u);
  RecordProperty("peer_events_kept", with_peer_events->peer_events);
  RecordProperty("stored_size",
                 static_cast<int>(with_peer_events->stored_size));
  EXPECT_TRUE(tablet_.problems().empty());
}

// Another process fills histograms through the receiver (80 names of 200
// buckets with random counts) and the shared sample file (1,000 values of
// a sparse histogram), beside its 40 large events: more than one stored
// log may hold. The interval's log is still stored, with the dock's own
// histogram and event; the peer's histograms that do not fit come in the
// next log, every count once.
TEST_F(MetricsPipelineTest, APeersHistogramsWaitForRoomInTheNextLog) {
  base::UmaHistogramBoolean(kOwnHistogram, true);
  logger_->RecordEvent(kEvent);
  ASSERT_TRUE(Flush(logger_.get()));

  metrics_mojom::MetricsReceiver* peer = ConnectPeerWithLargeEvents();
  std::uniform_int_distribution<int> count(1, 1000000);
  std::map<uint64_t, int64_t> recorded;
  for (int h = 0; h < 80; ++h) {
    const std::string name = "Peer.Histogram." + std::to_string(h);
    for (int value = 0; value < 200; ++value) {
      const int n = count(generator_);
      peer->PostRepeatHistogram(name, value, 1, 999, 1000, n);
      recorded[HashMetricName(name)] += n;
    }
  }
  MetricsSender* sender = manager_->metrics_service_for_testing()
                              ->client()
                              ->GetMetricsSender();
  std::uniform_int_distribution<int32_t> value;
  for (int i = 0; i < 1000; ++i) {
    sender->RecordSample(
        MetricSample::SparseHistogramSample(kPeerSparse, value(generator_)));
  }
  recorded[HashMetricName(kPeerSparse)] = 1000;
  base::test::ScopedLogCapture log;
  ASSERT_TRUE(Flush(peer));
  env_.RunUntilIdle();

  ASSERT_TRUE(RotateUntilStored());
  EXPECT_EQ(log.CountContaining("histograms of other processes for a later "
                                "usage log"),
            1u);
  logger_->RecordEvent(kEvent);
  ASSERT_TRUE(Flush(logger_.get()));
  ASSERT_TRUE(RotateUntilStored());
  EXPECT_EQ(log.CountContaining("Dropping a usage log"), 0u);

  CollectEveryLog();
  // Newest first: the log after the one of the peer's data comes before.
  const ReceivedLog* with_peer_events = LogWithPeerEvents();
  ASSERT_TRUE(with_peer_events);
  ASSERT_NE(with_peer_events, &received_.front());
  const ReceivedLog& next = *(with_peer_events - 1);
  EXPECT_TRUE(with_peer_events->has_own_histogram);
  EXPECT_TRUE(with_peer_events->has_event);
  EXPECT_TRUE(with_peer_events->has_heartbeat);
  EXPECT_LE(with_peer_events->stored_size, 102400u);
  EXPECT_LE(next.stored_size, 102400u);
  size_t held_back = 0;
  for (const auto& [name, counted] : recorded)
    held_back += with_peer_events->histogram_counts.count(name) == 0;
  EXPECT_GT(held_back, 0u);
  std::map<uint64_t, int64_t> logged;
  const ReceivedLog* both[] = {with_peer_events, &next};
  for (const ReceivedLog* r : both) {
    for (const auto& [name, counted] : r->histogram_counts) {
      if (recorded.count(name)) logged[name] += counted;
    }
  }
  EXPECT_EQ(logged, recorded);
  RecordProperty("stored_size",
                 static_cast<int>(with_peer_events->stored_size));
  EXPECT_TRUE(tablet_.problems().empty());
}

// While the tablet is away, other processes that send all they may every
// interval (events and histograms) take only the room the store leaves
// them: the daemon's own
// events of every interval are still there when the tablet comes, and no
// log is evicted. (As root the peers run as four users, each with a share
// of its own; otherwise they share one.)
TEST_F(MetricsPipelineTest, OwnEventsOutlastBusyPeersWhileTheTabletIsAway) {
  std::vector<std::optional<uid_t>> users = {std::nullopt};
  if (geteuid() == 0) users = {65531, 65532, 65533, 65534};
  std::vector<mojo::Remote<metrics_mojom::MetricsReceiver>> peers;
  std::vector<std::unique_ptr<ExternalConnector>> connectors;
  for (const std::optional<uid_t>& user : users) {
    mojo::test::PipesFromChild pipe = mojo::test::MakePipesInChild(1, user);
    ASSERT_EQ(pipe.ends.size(), 2u);
    connectors.push_back(test::ConnectInProcess(broker_.get()));
    connectors.back()->BindInterface("usb_dock",
                                     metrics_mojom::MetricsReceiver::Name_,
                                     std::move(pipe.ends[1]), /*async=*/false);
    peers.emplace_back(mojo::PendingRemote<metrics_mojom::MetricsReceiver>(
        std::move(pipe.ends[0]), 0));
  }
  std::uniform_int_distribution<int> character('#', '~');
  base::test::ScopedLogCapture log;
  const int kIntervals = 60;  // five hours
  for (int i = 0; i < kIntervals; ++i) {
    logger_->RecordEvent(kEvent);
    ASSERT_TRUE(Flush(logger_.get()));
    for (auto& peer : peers) {
      for (int e = 0; e < 6; ++e) {
        std::string report;
        while (report.size() < 3000) {
          const char c = static_cast<char>(character(generator_));
          if (c != '\\') report += c;
        }
        peer->PostEvent(std::string(R"({"name":")") + kPeerEvent +
                        R"(","audit_report":")" + report + R"("})");
      }
      // And histograms of 1,000 buckets with scattered samples.
      std::uniform_int_distribution<int> sample(1, 1000000);
      for (int h = 0; h < 20; ++h) {
        for (int k = 0; k < 25; ++k) {
          peer->PostHistogram("Peer.Wide." + std::to_string(h),
                              sample(generator_), 1, 1000000, 1000);
        }
      }
      ASSERT_TRUE(Flush(peer.get()));
    }
    env_.FastForwardBy(DockMetricsManager::kUploadInterval +
                       base::TimeDelta::FromSeconds(5));
    for (int k = 0; k < 50; ++k) env_.RunUntilIdle();
  }
  EXPECT_EQ(log.CountContaining("Cleanup: removed metrics file"), 0u);
  CollectEveryLog();
  int own = 0;
  int with_peer_events = 0;
  for (const ReceivedLog& received : received_) {
    own += received.has_event;
    with_peer_events += received.peer_events > 0;
  }
  EXPECT_EQ(own, kIntervals);
  EXPECT_GT(with_peer_events, 0);
  RecordProperty("logs_with_peer_events", with_peer_events);
}

}  // namespace
}  // namespace ondrel
