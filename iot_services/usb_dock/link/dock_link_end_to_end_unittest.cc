// The router and connector against the stand-in dockd and tablet over a
// real SOCK_SEQPACKET socket, and against the test as dockd under mock
// time.

#include <sys/socket.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files/scoped_file.h"
#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/run_loop.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "gtest/gtest.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/usb_dock/link/dock_response_builder.h"
#include "iot_services/usb_dock/link/dock_stream.h"
#include "iot_services/usb_dock/link/dockd_connector_impl.h"
#include "iot_services/usb_dock/link/dockd_frame.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "testing/dockd/fake_dockd.h"
#include "testing/dockd/fake_dockd_script.h"
#include "testing/dockd/fake_tablet.h"
#include "testing/dockd/transcript.h"

namespace ondrel {
namespace {

using FakeDockd = ondrel::testing::FakeDockd;

class DockLinkEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    const base::FilePath path = temp_dir_.GetPath().Append("dockd");
    ASSERT_TRUE(dockd_.Listen(path));
    connector_ = std::make_unique<DockdConnectorImpl>(base::BindRepeating(
        &DockdConnectorImpl::ConnectToSocketAt, path.value()));
    router_ = std::make_unique<MessageRouter>(connector_.get(), &metrics_);
  }

  // The router goes first because it uses the connector through a raw pointer. Doing it here also
  // keeps send_results_ alive meanwhile: it is declared after the router and would otherwise be
  // destroyed before it, while callbacks may still point to it.
  void TearDown() override {
    router_.reset();
    connector_.reset();
  }

  // Runs ready work (socket readiness included) until |done| holds.
  bool RunUntil(const std::function<bool()>& done) {
    // The limit turns a condition that never holds into a failed assertion instead of a hang. Many
    // passes can be needed, because an answer may take several trips through the socket.
    for (int i = 0; i < 10000; ++i) {
      if (done()) return true;
      base::RunLoop().RunUntilIdle();
    }
    return done();
  }

  MessageRouter::ResponseSentCallback Sent() {
    // Results are appended as sends complete, which need not be the order in which they were made.
    // The request id and number are ignored.
    return base::BindOnce(
        [](std::vector<bool>* results, const std::string&, uint64_t, bool ok) {
          results->push_back(ok);
        },
        &send_results_);
  }

  // A responder for system information requests (type 3).
  void ServeSystemInformation() {
    // The router pointer is bound raw because the router itself holds this callback. Outcomes go
    // to the same list as those of Sent(), so tests count both together.
    router_->AddRequestCallback(
        base::BindRepeating(
            [](MessageRouter* router, std::vector<bool>* results,
               dock_proto::DockRequest request) {
              dock_proto::DockResponse response =
                  CreateDockResponse(request, dock_proto::REQUEST_SUCCESS);
              response.mutable_system_information()->set_product("dock");
              router->SendResponse(
                  std::move(response),
                  base::BindOnce([](std::vector<bool>* results,
                                    const std::string&, uint64_t,
                                    bool ok) { results->push_back(ok); },
                                 results));
            },
            router_.get(), &send_results_),
        3);
  }

  base::test::TaskEnvironment env_{base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir temp_dir_;
  // Declared before dockd_ and tablet_, which are given pointers to it, so that it is destroyed
  // after them.
  ondrel::testing::Transcript transcript_;
  FakeDockd dockd_{&transcript_};
  ondrel::testing::FakeTablet tablet_{&dockd_, &transcript_};
  FakeMetricsLogger metrics_;
  std::unique_ptr<DockdConnectorImpl> connector_;
  std::unique_ptr<MessageRouter> router_;
  std::vector<bool> send_results_;
};

TEST_F(DockLinkEndToEndTest, RequestsRepliesAndDockInitiatedSeries) {
  ServeSystemInformation();
  router_->Start();
  ASSERT_TRUE(RunUntil([&] {
    return router_->protocol_connection_state_for_testing() ==
           ProtocolConnectionState::kConnected;
  }));

  tablet_.SendRequest(*ondrel::testing::MakeRequest("listening", "l", 1));
  tablet_.SendRequest(
      *ondrel::testing::MakeRequest("system_information", "s", 2));
  tablet_.SendRequest(*ondrel::testing::MakeRequest("foreign", "f", 3));
  ASSERT_TRUE(RunUntil([&] { return tablet_.response_count() == 3; }));
  // The "listening" request moved the router on from kConnected; the two requests after it left
  // that state alone.
  EXPECT_EQ(router_->protocol_connection_state_for_testing(),
            ProtocolConnectionState::kListening);
  EXPECT_EQ(tablet_.responses()[0].type(), dock_proto::REQUEST_SUCCESS);
  EXPECT_EQ(tablet_.responses()[1].system_information().product(), "dock");
  EXPECT_EQ(tablet_.responses()[2].status_message(),
            "Dock cannot handle this type of request.");

  // A series of the dock's own, one message spanning several frames.
  AsyncResponseIdSource source = CreateAsyncResponseIdSource();
  for (int i = 0; i < 2; ++i) {
    dock_proto::DockResponse response =
        CreateAsyncDockResponse(source, i == 0 ? dock_proto::ASYNC_MORE_PENDING
                                               : dock_proto::ASYNC_SUCCESS);
    response.set_status_message(std::string(10000, 'p'));
    router_->SendResponse(std::move(response), Sent());
  }
  // Three results for five responses: one from the system information responder and two from the
  // series. The router answers the "listening" and "foreign" requests itself, and those sends are
  // not recorded here.
  ASSERT_TRUE(RunUntil([&] { return send_results_.size() == 3; }));
  EXPECT_EQ(send_results_, std::vector<bool>({true, true, true}));
  EXPECT_EQ(tablet_.response_count(), 5u);
  EXPECT_EQ(tablet_.unanswered_requests(), 0u);
  EXPECT_TRUE(tablet_.problems().empty());
  // The three replies took frames 1 to 3, so the series starts at frame 4. Its 10,000-character
  // text does not fit in one frame, so this one is filled to 4088 bytes.
  EXPECT_TRUE(transcript_.Contains("dock->dockd DATA seq=4 len=4088"));
  EXPECT_TRUE(transcript_.Contains("dockd->dock ACK seq=4"));
}

TEST_F(DockLinkEndToEndTest, RefusalsWithheldAnswersAndDrops) {
  router_->Start();
  ASSERT_TRUE(RunUntil([&] { return dockd_.connected(); }));
  ASSERT_TRUE(RunUntil([&] {
    return router_->protocol_connection_state_for_testing() ==
           ProtocolConnectionState::kConnected;
  }));
  dock_proto::DockRequest request;
  request.set_request_id("r");

  // Frame 1 is refused, frame 2 is answered only when released.
  dockd_.SetAnswerForFrame(1, FakeDockd::FrameAnswer::kNack);
  dockd_.SetAnswerForFrame(2, FakeDockd::FrameAnswer::kWithhold);
  request.set_sequence_number(1);
  router_->SendResponse(
      CreateDockResponse(request, dock_proto::REQUEST_SUCCESS), Sent());
  request.set_sequence_number(2);
  router_->SendResponse(
      CreateDockResponse(request, dock_proto::REQUEST_SUCCESS), Sent());
  ASSERT_TRUE(RunUntil([&] { return dockd_.withheld().size() == 1u; }));
  // The refusal fails the first reply at once, while the second is still waiting for its answer.
  EXPECT_EQ(send_results_, std::vector<bool>({false}));
  dockd_.AnswerWithheld(2, true);
  ASSERT_TRUE(RunUntil([&] { return send_results_.size() == 2; }));
  EXPECT_EQ(send_results_, std::vector<bool>({false, true}));

  // A malformed packet changes nothing; a drop fails what is in flight
  // and the dock connects again at once.
  dockd_.SendPacket(std::string("\x67\x47", 2), "short");
  // The number 3 also shows that the malformed packet left the connection and the frame numbering
  // as they were.
  dockd_.SetAnswerForFrame(3, FakeDockd::FrameAnswer::kWithhold);
  request.set_sequence_number(3);
  router_->SendResponse(
      CreateDockResponse(request, dock_proto::REQUEST_SUCCESS), Sent());
  ASSERT_TRUE(RunUntil([&] { return dockd_.withheld().size() == 1u; }));
  // The withheld frame is still unanswered, so its callback can only be completed by the loss of
  // the connection, with false.
  dockd_.DropConnection();
  ASSERT_TRUE(RunUntil([&] { return send_results_.size() == 3; }));
  EXPECT_FALSE(send_results_.back());
  ASSERT_TRUE(RunUntil([&] { return dockd_.connected(); }));
  EXPECT_TRUE(transcript_.Contains("dockd->dock RAW short bytes=6747"));
}

// A dockd that holds back its answers holds back the tablet's requests:
// the dock takes no more while its replies wait beyond the limit (here any
// reply at all), and serves them all once dockd answers.
TEST_F(DockLinkEndToEndTest, RequestsWaitWhileRepliesWaitForDockd) {
  ServeSystemInformation();
  // With a limit of zero, a single waiting reply is enough to stop the intake, so exactly one
  // request is served while dockd withholds.
  connector_->set_max_pending_send_bytes_for_testing(0);
  router_->Start();
  ASSERT_TRUE(RunUntil([&] {
    return router_->protocol_connection_state_for_testing() ==
           ProtocolConnectionState::kConnected;
  }));
  dockd_.set_default_answer(FakeDockd::FrameAnswer::kWithhold);
  constexpr int kRequests = 40;
  for (int i = 0; i < kRequests; ++i) {
    tablet_.SendRequest(*ondrel::testing::MakeRequest(
        "system_information", "s" + std::to_string(i), 1));
  }
  ASSERT_TRUE(RunUntil([&] { return dockd_.withheld().size() == 1u; }));
  // One withheld reply alone proves little, as more could be on the way. The extra passes give any
  // further request time to be served before the counts are checked.
  for (int i = 0; i < 100; ++i) base::RunLoop().RunUntilIdle();
  EXPECT_EQ(dockd_.withheld().size(), 1u);
  EXPECT_EQ(tablet_.response_count(), 1u);  // passed on, not answered

  // Changed before the release, so that the 39 replies that follow are acknowledged as they arrive
  // instead of being withheld one after the other.
  dockd_.set_default_answer(FakeDockd::FrameAnswer::kAck);
  dockd_.AnswerWithheld(dockd_.withheld().front(), true);
  ASSERT_TRUE(RunUntil([&] { return tablet_.response_count() == kRequests; }));
  EXPECT_EQ(send_results_, std::vector<bool>(kRequests, true));
  EXPECT_TRUE(tablet_.problems().empty());
}

TEST_F(DockLinkEndToEndTest, AScriptDrivesTheTablet) {
  // No request callback is added, so both responses the script waits for must come from the router
  // itself.
  router_->Start();
  ondrel::testing::FakeDockdScript script(&dockd_, &tablet_, &transcript_);
  std::string error;
  ASSERT_TRUE(script.Load(R"(
      # The tablet says it listens, then asks for something nobody serves.
      await-connection
      request a 1 connection_listening_internet_authenticated
      request b 2 dovrel_status
      await-responses 2
      link down
      expect-no-problems
  )",
                          &error))
      << error;
  bool success = false;
  base::RunLoop loop;
  // Run() reports its outcome through the callback, which stores it and ends the loop; success
  // stays false if the script fails.
  script.Run(base::BindOnce(
      [](bool* success, base::OnceClosure quit, bool ok) {
        *success = ok;
        std::move(quit).Run();
      },
      &success, loop.QuitClosure()));
  loop.Run();
  EXPECT_TRUE(success);
  // The script can finish before the router has handled the link going down, hence the wait. The
  // state it reaches still records that the tablet was listening.
  ASSERT_TRUE(RunUntil([&] {
    return router_->protocol_connection_state_for_testing() ==
           ProtocolConnectionState::kSuspendedFromListeningAndInternet;
  }));
  EXPECT_TRUE(transcript_.Contains("script: done"));
}

// dockd stops reading while the tablet sends small requests and then a
// large one in several frames: the dock's replies block its writes, so it
// holds the rest of the large request back. However long dockd takes to
// read again, that time is the dock's: the request is served whole.
TEST(DockLinkHeldFramesTest, ARequestWhoseRestTheDockHeldIsServedWhole) {
  base::test::TaskEnvironment env(
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  const int kSmallestBuffer = 1;
  // The kernel raises this to its own minimum, which is still so small that a few replies of about
  // 4000 bytes fill the dock's sending side.
  setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &kSmallestBuffer,
             sizeof(kSmallestBuffer));
  base::ScopedFD dock_end(fds[0]);
  base::ScopedFD dockd(fds[1]);
  // Hands over the socket by moving it out, so it works for one connection only: a second attempt
  // would get an invalid descriptor.
  DockdConnectorImpl connector(base::BindRepeating(
      [](base::ScopedFD* fd) { return std::move(*fd); }, &dock_end));
  FakeMetricsLogger metrics;
  MessageRouter router(&connector, &metrics);
  std::vector<std::string> served;
  router.AddRequestCallback(
      base::BindRepeating(
          [](MessageRouter* router, std::vector<std::string>* served,
             dock_proto::DockRequest request) {
            served->push_back(request.request_id());
            dock_proto::DockResponse response =
                CreateDockResponse(request, dock_proto::REQUEST_SUCCESS);
            response.set_status_message(std::string(4000, 'r'));  // a frame
            router->SendResponse(std::move(response), base::DoNothing());
          },
          &router, &served),
      3);
  router.Start();
  env.RunUntilIdle();
  // Sends one frame as dockd and then lets the dock handle it completely, so the dock's state can
  // be checked right after each call. The frame number is always 0.
  auto dockd_sends = [&](uint16_t type, const std::string& payload) {
    const std::string packet = BuildDockdFrame(type, 0, payload);
    ASSERT_EQ(send(dockd.get(), packet.data(), packet.size(), 0),
              static_cast<ssize_t>(packet.size()));
    env.RunUntilIdle();
  };
  dockd_sends(2, std::string("\x01\x00", 2));  // link up

  auto request = [](const std::string& id) {
    dock_proto::DockRequest request;
    request.set_request_id(id);
    request.set_sequence_number(1);
    request.mutable_system_information_request();
    return request;
  };
  std::string stream;
  std::vector<std::string> expected;
  auto append = [&stream](const dock_proto::DockRequest& request) {
    std::string bytes;
    ASSERT_TRUE(SerializeDelimited(request, &bytes));
    stream += bytes;
  };
  for (int i = 0; i < 20; ++i) {
    expected.push_back("s" + std::to_string(i));
    append(request(expected.back()));
  }
  dock_proto::DockRequest large = request("large");
  // An unknown field makes the request large without changing its type, so the responder for type
  // 3 still serves it.
  large.GetReflection()
      ->MutableUnknownFields(&large)
      ->AddLengthDelimited(99, std::string(20000, 'q'));
  expected.push_back("large");
  append(large);
  // Unknown fields are serialized last, so the final 20,000 bytes are the filler. The first frame
  // therefore carries all the small requests and just the beginning of the large one, which leaves
  // the dock with an incomplete message.
  const size_t first_frame = stream.size() - 20000;
  base::test::ScopedLogCapture logs;
  dockd_sends(1, stream.substr(0, first_frame));
  ASSERT_EQ(connector.state_for_testing(),
            DockdConnectorImpl::State::kWriteBlocked);
  // At 4088 bytes a frame the filler takes five frames, the last with 3648 bytes.
  for (size_t offset = first_frame; offset < stream.size();
       offset += kDockdMaxFramePayload) {
    dockd_sends(1, stream.substr(offset, kDockdMaxFramePayload));
  }
  // Makes sure the test reaches the case it is about: without held packets, the request would be
  // served whole in any event.
  EXPECT_GT(connector.held_packets_for_testing(), 0u);

  // The beginning of the large request has been buffered since the first frame, and its age grows
  // by these 5 s. The log check at the end shows that it was not dropped for that.
  env.FastForwardBy(base::TimeDelta::FromSeconds(5));
  // dockd reads again and acknowledges every frame.
  char buffer[kDockdMaxFrameSize];
  // Each round empties the socket, which gives the dock room to write more replies and then to
  // take the held frames. The limit ends the test with a failure if requests stop being served.
  for (int round = 0; round < 1000 && served.size() < expected.size();
       ++round) {
    for (;;) {
      const ssize_t n =
          recv(dockd.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
      // With MSG_DONTWAIT an empty socket gives -1 at once, which ends this round.
      if (n <= 0) break;
      const std::optional<DockdFrameHeader> header = DecodeDockdFrameHeader(
          std::string_view(buffer, static_cast<size_t>(n)));
      ASSERT_TRUE(header);
      // The payload of an acknowledgement is the frame's number, low byte first: 258 becomes the
      // bytes 2 and 1.
      const std::string ack{static_cast<char>(header->sequence & 0xFF),
                            static_cast<char>(header->sequence >> 8)};
      dockd_sends(4, ack);
    }
    env.RunUntilIdle();
  }
  // Compares order as well as content: a request lost, served twice or overtaken by another would
  // show here.
  EXPECT_EQ(served, expected);
  EXPECT_EQ(logs.CountContaining("Drop buffered data"), 0u);
}

}  // namespace
}  // namespace ondrel
