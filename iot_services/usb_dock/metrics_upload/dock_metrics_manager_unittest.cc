#include "iot_services/usb_dock/metrics_upload/dock_metrics_manager.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/files/file_util.h"
#include "base/metrics/statistics_recorder.h"
#include "base/path_service.h"
#include "base/test/scoped_log_capture.h"
#include "external_mojo/public/cpp/interface_bundle.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/responders/test/responder_test.h"
#include "service_base/path_provider.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"

namespace ondrel {
namespace {

using base::TimeDelta;
using State = ProtocolConnectionState;
using Indexes = std::vector<uint64_t>;

dock_proto::DockRequest ConnectionStatus(const std::string& id,
                                         dock_proto::HostConnectionStatus status,
                                         bool authenticated) {
  dock_proto::DovrelDockRequest inner;
  inner.mutable_connection_status()->set_host_connection_status(status);
  inner.mutable_connection_status()->set_authenticated(authenticated);
  return test::VendorRequest(id, 1, inner);
}

dock_proto::DockRequest MetricsStatus(const std::string& id, uint64_t index,
                                      bool success) {
  dock_proto::DovrelDockRequest inner;
  inner.mutable_metrics_status()->set_index(index);
  inner.mutable_metrics_status()->set_success(success);
  return test::VendorRequest(id, 1, inner);
}

// The dock's metrics stack over a store in a temporary directory that
// holds three logs (ids 1 and 2 written here, 3 the start-up ping the
// recorder stores), the router over a fake dockd; the store's thread runs
// on the test's thread.
class DockMetricsManagerTest : public test::ResponderTest {
 protected:
  DockMetricsManagerTest()
      : ResponderTest(
            base::test::TaskEnvironment::ThreadingMode::MAIN_THREAD_ONLY) {
    CHECK(base::PathService::Override(kPathKeyHomeDir,
                                      temp_dir_.GetPath().Append("a/home")));
    storage_dir_ = temp_dir_.GetPath().Append("local");
    CHECK(base::CreateDirectory(storage_dir_));
    for (uint64_t id : {1, 2})
      WriteStoredLog(id);
    manager_ = std::make_unique<DockMetricsManager>(
        &bundle_, router_.get(), &sys_info_, &pref_factory_, storage_dir_);
    env_.RunUntilIdle();
  }
  ~DockMetricsManagerTest() override {
    manager_.reset();
    env_.RunUntilIdle();
    base::PathService::RemoveOverrideForTests(kPathKeyHomeDir);
  }

  // A log as the store writes it.
  void WriteStoredLog(uint64_t id) {
    DockMetrics metrics;
    metrics.set_index(id);
    metrics.set_payload("log " + std::to_string(id));
    metrics.set_user_agent(DockStorageManager::kUserAgent);
    ASSERT_TRUE(base::WriteFile(
        storage_dir_.Append("met." + std::to_string(id)),
        metrics.SerializeAsString()));
  }
  bool Stored(uint64_t id) {
    return base::PathExists(storage_dir_.Append("met." + std::to_string(id)));
  }

  // The indexes of the Metrics messages sent since the last call.
  Indexes SentLogs() {
    Indexes indexes;
    for (const dock_proto::DockResponse& response : TakeResponses()) {
      const dock_proto::DovrelDockResponse vendor =
          test::VendorResponseOf(response);
      if (!vendor.has_metrics())
        continue;
      EXPECT_EQ(response.type(), dock_proto::ASYNC_SUCCESS);
      EXPECT_EQ(response.sequence_number(), 1u);
      EXPECT_FALSE(response.id().empty());
      EXPECT_FALSE(ids_.contains(response.id())) << "a fresh id per log";
      ids_.insert(response.id());
      indexes.push_back(vendor.metrics().index());
    }
    return indexes;
  }

  // The tablet listens with internet access on an authenticated link.
  void Listen() {
    Deliver(ConnectionStatus("c" + std::to_string(++requests_),
                             dock_proto::CONNECTION_LISTENING_AND_INTERNET,
                             true));
  }
  void Acknowledge(uint64_t index, bool success) {
    Deliver(MetricsStatus("m" + std::to_string(++requests_), index, success));
  }

  std::unique_ptr<base::StatisticsRecorder> histograms_ =
      base::StatisticsRecorder::CreateTemporaryForTesting();
  base::FilePath storage_dir_;
  FakeQuilloSysInfo sys_info_;
  InterfaceBundle bundle_;
  std::unique_ptr<DockMetricsManager> manager_;
  std::set<std::string> ids_;
  int requests_ = 0;
};

TEST_F(DockMetricsManagerTest, UploadsOnlyWhileListeningWithInternetAndAuthenticated) {
  struct Case {
    dock_proto::HostConnectionStatus status;
    bool authenticated;
    bool uploads;
  } const kCases[] = {
      {dock_proto::CONNECTION_LISTENING, false, false},
      {dock_proto::CONNECTION_LISTENING, true, false},
      {dock_proto::CONNECTION_LISTENING_AND_INTERNET, false, false},
      {dock_proto::CONNECTION_LISTENING_AND_INTERNET, true, true},
  };
  EXPECT_TRUE(SentLogs().empty()) << "not while only connected";
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.status << c.authenticated);
    // Through a link drop, so that every row is a change of state.
    connector_.ReceiveLinkEvent(HostLinkEvent::kLinkDown);
    connector_.ReceiveLinkEvent(HostLinkEvent::kLinkUp);
    Deliver(ConnectionStatus("c" + std::to_string(++requests_), c.status,
                             c.authenticated));
    EXPECT_EQ(SentLogs(), c.uploads ? Indexes{3} : Indexes{});
  }
  // A link drop stops the uploads; the unacknowledged log goes again.
  connector_.ReceiveLinkEvent(HostLinkEvent::kLinkDown);
  env_.RunUntilIdle();
  Acknowledge(3, true);
  EXPECT_TRUE(Stored(3));
  connector_.ReceiveLinkEvent(HostLinkEvent::kLinkUp);
  Listen();
  EXPECT_EQ(SentLogs(), Indexes{3});
}

TEST_F(DockMetricsManagerTest, AcknowledgementPaths) {
  base::test::ScopedLogCapture log;
  Acknowledge(7, true);
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Unexpected metrics status: 7"));
  Listen();
  EXPECT_EQ(SentLogs(), Indexes{3});

  // A stale index and a failure leave the log pending.
  Acknowledge(2, true);
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Index mismatch. expecting: 3 received: 2"));
  Acknowledge(3, false);
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Metrics upload failed. expecting: 3 received: 3"));
  EXPECT_TRUE(SentLogs().empty());
  EXPECT_TRUE(Stored(2) && Stored(3));

  // Success deletes it and the next goes out at once.
  Acknowledge(3, true);
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Metrics successfully uploaded."));
  EXPECT_EQ(SentLogs(), Indexes{2});
  EXPECT_FALSE(Stored(3));
  Acknowledge(2, true);
  EXPECT_EQ(SentLogs(), Indexes{1});
  Acknowledge(1, true);
  EXPECT_TRUE(SentLogs().empty());
  EXPECT_FALSE(Stored(1) || Stored(2));
  // Successful statuses get no reply.
  EXPECT_TRUE(TakeResponses().empty());
}

// A link state the manager does not know changes nothing: the upload in
// progress goes on.
TEST_F(DockMetricsManagerTest, AnUnknownConnectionStateIsIgnored) {
  Listen();
  EXPECT_EQ(SentLogs(), Indexes{3});
  base::test::ScopedLogCapture log;
  manager_->OnConnectionChange(static_cast<State>(6), true);
  env_.RunUntilIdle();
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Unsupported ProtocolConnectionState"));
  Acknowledge(3, true);
  EXPECT_EQ(SentLogs(), Indexes{2});
}

// The router only hands over requests whose vendor part it could read; the
// manager still refuses one it cannot.
TEST_F(DockMetricsManagerTest, UnreadableStatusIsRefused) {
  base::test::ScopedLogCapture log;
  manager_->OnMetricsStatus(test::BrokenVendorRequest("broken", 5));
  const std::vector<dock_proto::DockResponse> replies = TakeResponses();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(test::Describe(replies[0]),
            "broken/5:REQUEST_FAILED:Error parsing MetricsStatus.");
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Error parsing MetricsStatus."));
}

TEST_F(DockMetricsManagerTest, UnacknowledgedLogGoesAgainAfterAnHour) {
  Listen();
  EXPECT_EQ(SentLogs(), Indexes{3});
  base::test::ScopedLogCapture log;
  env_.FastForwardBy(DockMetricsManager::kUploadTimeout -
                     TimeDelta::FromSeconds(1));
  EXPECT_FALSE(log.Contains(logging::LOGGING_INFO, "Upload timeout. idx:3"));
  Indexes before = SentLogs();
  env_.FastForwardBy(TimeDelta::FromSeconds(1));
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO, "Upload timeout. idx:3"));
  // A new pass starts from the newest log, which the metrics service wrote
  // meanwhile.
  Indexes after = SentLogs();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_GT(after[0], 3u);
  EXPECT_TRUE(Stored(3));
}

TEST_F(DockMetricsManagerTest, FailedDeliveryIsOnlyLogged) {
  set_auto_ack(false);
  Listen();
  connector_.CompleteOldestSend(true);  // The status reply.
  env_.RunUntilIdle();
  base::test::ScopedLogCapture log;
  connector_.CompleteOldestSend(false);
  env_.RunUntilIdle();
  EXPECT_EQ(log.CountContaining("The DockMetricsManager message failed to "
                                "send. request_id="),
            1u);
  EXPECT_EQ(log.CountContaining(" metrics data id : 3"), 1u);
  EXPECT_TRUE(Stored(3));
}

TEST_F(DockMetricsManagerTest, EndToEndTestNeedsTheTablet) {
  base::test::ScopedLogCapture log;
  manager_->InvokeE2EMetricsTest();
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Dock is not connected to USB."));
  Listen();
  EXPECT_EQ(SentLogs(), Indexes{3});
  // From another thread: posted to the manager's sequence. The ping is
  // stored while log 3 waits for its acknowledgement, so the store's pass
  // counts it as offered: it goes out first in the next pass.
  std::thread other([&] { manager_->InvokeE2EMetricsTest(); });
  other.join();
  env_.RunUntilIdle();
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Invoking end-2-end metrics test."));
  EXPECT_TRUE(Stored(4));
  Acknowledge(3, true);
  EXPECT_EQ(SentLogs(), Indexes{2});
  connector_.ReceiveLinkEvent(HostLinkEvent::kLinkDown);
  connector_.ReceiveLinkEvent(HostLinkEvent::kLinkUp);
  Listen();
  EXPECT_EQ(SentLogs(), Indexes{4});
}

TEST_F(DockMetricsManagerTest, OversizedLogIsRemoved) {
  Listen();
  EXPECT_EQ(SentLogs(), Indexes{3});
  Acknowledge(3, true);
  EXPECT_EQ(SentLogs(), Indexes{2});
  base::test::ScopedLogCapture log;
  auto huge = std::make_unique<DockMetrics>();
  huge->set_index(1);
  huge->set_payload(std::string(DockStorageManager::kMaxFileSize, 'x'));
  std::thread other([&] { manager_->UploadMetrics(std::move(huge)); });
  other.join();
  env_.RunUntilIdle();
  EXPECT_EQ(log.CountContaining("is too large to send"), 1u);
  EXPECT_FALSE(Stored(1));
}

}  // namespace
}  // namespace ondrel
