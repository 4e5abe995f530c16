#include "iot_services/usb_dock/usb_dock_service.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "external_mojo/test/raw_message.h"
#include "external_mojo/test/test_util.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/docking/test/fake_power_service.h"
#include "iot_services/usb_dock/link/dock_stream.h"
#include "iot_services/usb_dock/link/fake_dockd_connector.h"
#include "iot_services/usb_dock/mojom/usb_dock.mojom.h"
#include "iot_services/usb_dock/test/scratch_device.h"
#include "mojo/public/cpp/system/message_pipe.h"
#include "service_base/path_provider.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using testing_support::FragmentsLogged;
using ::testing::IsSupersetOf;

// The link to dockd; notes among the log lines when it is stopped and
// destroyed.
class LoggingDockdConnector : public FakeDockdConnector {
 public:
  ~LoggingDockdConnector() override { LOG(INFO) << "test: dockd link gone"; }
  void Stop() override {
    LOG(INFO) << "test: dockd link stopped";
    FakeDockdConnector::Stop();
  }
};

class UsbDockServiceTest : public ::testing::Test {
 protected:
  UsbDockServiceTest() { RegisterPathProvider(); }

  std::unique_ptr<UsbDockService> CreateService() {
    auto dockd = std::make_unique<LoggingDockdConnector>();
    dockd_ = dockd.get();
    return std::make_unique<UsbDockService>(
        device_.connector(), device_.DockEnvironment(std::move(dockd)));
  }

  // Plays a tablet request on the link.
  void Deliver(const dock_proto::DockRequest& request) {
    std::string bytes;
    ASSERT_TRUE(SerializeDelimited(request, &bytes));
    dockd_->ReceiveData(bytes);
  }

  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  test::ScratchDevice device_;
  // Owned by the service.
  LoggingDockdConnector* dockd_ = nullptr;
};

// Members are built in their order (each step below logs as it is
// built), then the service starts; docking detection starts once the
// service is complete.
TEST_F(UsbDockServiceTest, BuildsInOrderThenStarts) {
  const std::vector<std::string> kSteps = {
      "Connecting to dockd",
      "Loading prefs from " + device_.Path("home/.yarnet.conf").value(),
      "\"hall-sensor-default-key-code\" not provided.",
      "Disabling docking earcon, |audio_service_| is null.",
      "MessageRouter enabled",
      "Suppressed startup earcon, reason: not a cold reboot",
      "UsbDockService initialized.",
      "Not starting docking detector (disabled).",
  };
  base::test::ScopedLogCapture log;
  std::unique_ptr<UsbDockService> service = CreateService();
  env_.RunUntilIdle();
  EXPECT_EQ(FragmentsLogged(log, kSteps), kSteps);
  EXPECT_EQ(dockd_->start_count(), 1);
}

// The service's own interface has no methods: a bind reaches the service,
// and any message on it fails validation and closes the pipe.
TEST_F(UsbDockServiceTest, OwnInterfaceRefusesEveryMessage) {
  std::unique_ptr<UsbDockService> service = CreateService();
  std::unique_ptr<ExternalConnector> client = device_.Connect();
  mojo::MessagePipe pipe;
  client->BindInterface(kUsbDockServiceName,
                        iot::usb_dock::mojom::UsbDockService::Name_,
                        std::move(pipe.handle1), /*async=*/true);
  base::test::ScopedLogCapture log;
  test::SendRaw(pipe.handle0, test::EmptyRequest(0));
  test::WaitForPeerClosed(pipe.handle0);
  // Refused by the service's own receiver, not by the broker or bundle.
  EXPECT_THAT(testing_support::LogLines(log),
              IsSupersetOf({"ERROR: deserialisation failure for "
                            "'ondrel.iot.usb_dock.mojom.UsbDockService' "
                            "method 0",
                            "ERROR: Rejected message: UNKNOWN_METHOD"}));
}

// The connection monitor gets the audio control only when the docking
// earcon is switched on.
TEST_F(UsbDockServiceTest, DockingEarconNeedsItsSwitch) {
  const struct {
    const char* name;
    const char* value;  // Null: no switch.
    bool earcon_disabled;
  } kCases[] = {
      {"no switch", nullptr, true},
      {"switched off", "false", true},
      {"switched on", "true", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    base::test::ScopedCommandLine command_line;
    if (c.value) {
      command_line.GetProcessCommandLine()->AppendSwitchASCII(
          "enable-docking-earcon", c.value);
    }
    base::test::ScopedLogCapture log;
    std::unique_ptr<UsbDockService> service = CreateService();
    EXPECT_EQ(log.Contains(logging::LOGGING_WARNING,
                           "Disabling docking earcon, |audio_service_| is "
                           "null."),
              c.earcon_disabled);
    service.reset();
    env_.RunUntilIdle();
  }
}

// Destruction: the router is stopped first, so a response still in flight
// fails while every component exists (the power observer still counts the
// failure of its status); the link to dockd goes last.
TEST_F(UsbDockServiceTest, TeardownFailsWhatIsInFlightFirst) {
  std::unique_ptr<ExternalConnector> power_connector = device_.Connect();
  test::FakePowerService power(power_connector.get());
  std::unique_ptr<UsbDockService> service = CreateService();
  dockd_->ReceiveLinkEvent(HostLinkEvent::kLinkUp);
  // The power observer tells the tablet the mode it is told on connecting.
  test::RunUntil([&] { return dockd_->pending_sends() == 1; });
  // Three sends of that status fail; the fourth stays in flight.
  for (int i = 0; i < 3; ++i) {
    dockd_->CompleteOldestSend(false);
    env_.FastForwardBy(UsbDockPowerObserver::kRetryDelay);
    ASSERT_EQ(dockd_->pending_sends(), 1u);
  }
  // And a system information reply.
  dock_proto::DockRequest request;
  request.set_request_id("info-1");
  request.set_sequence_number(1);
  request.mutable_system_information_request();
  Deliver(request);
  env_.RunUntilIdle();
  ASSERT_EQ(dockd_->pending_sends(), 2u);

  base::test::ScopedLogCapture log;
  service.reset();
  const std::vector<std::string> kSteps = {
      "MessageRouter disabled",
      "test: dockd link stopped",
      "No retries after failed 4 times.",
      "The SystemInformation message failed to send. request_id=info-1",
      "test: dockd link stopped",
      "test: dockd link gone",
  };
  EXPECT_EQ(FragmentsLogged(log, kSteps), kSteps);
}

// The tablet's requests that each responder answers, with the start of
// the line each logs when its reply fails.
struct ReplyKind {
  const char* name;
  dock_proto::DockRequest (*request)();
  const char* failure_line;
};

dock_proto::DockRequest VendorRequestOf(
    void (*fill)(dock_proto::DovrelDockRequest*)) {
  dock_proto::DovrelDockRequest inner;
  fill(&inner);
  dock_proto::DockRequest request;
  request.mutable_vendor_request()->PackFrom(inner);
  return request;
}

const ReplyKind kReplyKinds[] = {
    {"system information",
     [] {
       dock_proto::DockRequest request;
       request.mutable_system_information_request();
       return request;
     },
     "WARNING: The SystemInformation message failed to send. request_id="},
    {"OTA state",
     [] {
       return VendorRequestOf([](dock_proto::DovrelDockRequest* inner) {
         inner->mutable_ota_state_request();
       });
     },
     "WARNING: The OtaState message failed to send. request_id="},
    {"DCS status",
     [] {
       return VendorRequestOf([](dock_proto::DovrelDockRequest* inner) {
         inner->mutable_dcs_status_request();
       });
     },
     "WARNING: The DcsStatus message failed to send. request_id="},
    {"authentication",
     [] {
       return VendorRequestOf([](dock_proto::DovrelDockRequest* inner) {
         inner->mutable_authentication_request()->set_nonce("nonce");
       });
     },
     "WARNING: The AuthenticationResponse message failed to send. "
     "request_id="},
    {"identity",
     [] {
       return VendorRequestOf([](dock_proto::DovrelDockRequest* inner) {
         inner->mutable_dock_identity_request();
       });
     },
     "WARNING: The DockIdentityResponse message failed to send. "
     "request_id="},
    {"feedback",
     [] {
       return VendorRequestOf([](dock_proto::DovrelDockRequest* inner) {
         inner->mutable_feedback_request()->set_feedback_uuid(
             "5f0c8e8e-7a1b-4c9e-9d3a-1c2b3a4d5e6f");
       });
     },
     "WARNING: Feedback reply failed to send. request_id="},
};

size_t CountContaining(const std::vector<std::string>& lines,
                       const std::string& text) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  });
}

// A reset of the link fails every reply in flight at once: whichever
// responders made them, their failures make one line, not one each, and
// the line shows a bounded part of the tablet's id.
TEST_F(UsbDockServiceTest, AResetLogsOneLineForTheFailedReplies) {
  std::unique_ptr<UsbDockService> service = CreateService();
  dockd_->ReceiveLinkEvent(HostLinkEvent::kLinkUp);
  env_.RunUntilIdle();
  // Authentication and identity sign on their threads, feedback asks its
  // worker first: waits until the reply to |id| is on the link.
  auto replied = [&](const std::string& id) {
    for (const dock_proto::DockResponse& response : dockd_->SentResponses()) {
      if (response.id() == id) return true;
    }
    return false;
  };
  int sequence = 0;
  for (int round = 0; round < 2; ++round) {
    for (const ReplyKind& kind : kReplyKinds) {
      dock_proto::DockRequest request = kind.request();
      request.set_request_id(std::string(kind.name) + std::to_string(round));
      request.set_sequence_number(++sequence);
      Deliver(request);
      test::RunUntil([&] { return replied(request.request_id()); });
    }
  }
  {
    base::test::ScopedLogCapture log;
    dockd_->Stop();
    env_.RunUntilIdle();
    EXPECT_EQ(CountContaining(testing_support::LogLines(log), "failed to send"),
              1u);
  }

  const std::string long_id(MessageRouter::kMaxRequestIdLength - 6, 'x');
  for (const ReplyKind& kind : kReplyKinds) {
    SCOPED_TRACE(kind.name);
    env_.FastForwardBy(MessageRouter::kSendFailureLogInterval);
    dock_proto::DockRequest request = kind.request();
    request.set_request_id(long_id + std::to_string(++sequence));
    request.set_sequence_number(1);
    Deliver(request);
    test::RunUntil([&] { return replied(request.request_id()); });
    base::test::ScopedLogCapture lines;
    dockd_->Stop();
    env_.RunUntilIdle();
    EXPECT_EQ(CountContaining(testing_support::LogLines(lines),
                              kind.failure_line +
                                  std::string(MessageRouter::kLoggedIdLength,
                                              'x') +
                                  "... (252 bytes)"),
              1u)
        << ::testing::PrintToString(testing_support::LogLines(lines));
  }
  service.reset();
  env_.RunUntilIdle();
}

// Without a home directory there is no preference file: the service
// cannot be built.
TEST(UsbDockServiceDeathTest, NoHomeDirectoryIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test alone, afresh: no path provider answers for
  // the home directory, since nothing here registers one.
  base::test::TaskEnvironment env(
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO);
  test::ScratchDevice device;
  EXPECT_DEATH(
      UsbDockService(device.connector(),
                     device.DockEnvironment(
                         std::make_unique<FakeDockdConnector>())),
      "The dock service needs a home directory");
}

}  // namespace
}  // namespace ondrel
