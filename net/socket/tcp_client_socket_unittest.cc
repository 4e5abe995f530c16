// The per-attempt connect time-out, under mock time with real sockets.

#include "net/socket/tcp_client_socket.h"

#include <memory>

#include "base/test/task_environment.h"
#include "gtest/gtest.h"
#include "net/base/net_errors.h"
#include "net/socket/tcp_server_socket.h"
#include "net/test/test_completion_callback.h"

namespace net {
namespace {

// Switches the time-out on for each test. No round-trip estimate is supplied, so every attempt
// gets the default maximum of 30 s.
class TcpConnectAttemptTimeoutTest : public testing::Test {
 protected:
  void SetUp() override {
    TcpConnectAttemptTimeout timeout;
    timeout.enabled = true;
    SetTcpConnectAttemptTimeout(timeout);
  }
  void TearDown() override {
    // The setting is process-wide, so the disabled default is put back to keep later tests
    // unaffected.
    SetTcpConnectAttemptTimeout(TcpConnectAttemptTimeout());
  }

  // A listener whose accept queue is full: the kernel drops further SYNs,
  // so a connect to it stays pending.
  IPEndPoint UnansweringEndpoint() {
    silent_ = std::make_unique<TCPServerSocket>(nullptr, NetLogSource());
    // Port 0 lets the kernel pick a free port, which GetLocalAddress then reads back.
    EXPECT_EQ(OK, silent_->Listen(IPEndPoint(IPAddress::IPv4Localhost(), 0),
                                  /*backlog=*/0));
    IPEndPoint address;
    EXPECT_EQ(OK, silent_->GetLocalAddress(&address));
    // Takes the queue's place and is never accepted. It is a member so that the connection stays
    // open and the queue stays full for the whole test.
    filler_ = std::make_unique<TCPClientSocket>(AddressList(address), nullptr,
                                                NetLogSource());
    TestCompletionCallback callback;
    EXPECT_EQ(OK, callback.GetResult(filler_->Connect(callback.callback())));
    return address;
  }

  // Mock time lets the 30 s pass without waiting, and the IO type lets the main thread watch
  // descriptors. Declared first, so it is destroyed after the sockets that rely on it.
  base::test::TaskEnvironment environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  std::unique_ptr<TCPServerSocket> silent_;
  std::unique_ptr<TCPClientSocket> filler_;
};

// The silent address comes first and a working one second, so success requires the time-out to
// move the connect on.
TEST_F(TcpConnectAttemptTimeoutTest, EachAttemptTimesOutAfterThirtySeconds) {
  IPEndPoint silent = UnansweringEndpoint();
  TCPServerSocket server(nullptr, NetLogSource());
  ASSERT_EQ(OK, server.Listen(IPEndPoint(IPAddress::IPv4Localhost(), 0), 5));
  IPEndPoint good;
  ASSERT_EQ(OK, server.GetLocalAddress(&good));

  AddressList addresses(silent);
  addresses.endpoints().push_back(good);
  TCPClientSocket client(addresses, nullptr, NetLogSource());
  TestCompletionCallback callback;
  ASSERT_EQ(ERR_IO_PENDING, client.Connect(callback.callback()));

  // One second short of the limit: nothing is reported or recorded yet.
  environment_.FastForwardBy(base::TimeDelta::FromSeconds(29));
  EXPECT_FALSE(callback.have_result());
  EXPECT_TRUE(client.Attempts().empty());

  // 29 + 1 reaches 30 s, so the first attempt fails and the second starts.
  environment_.FastForwardBy(base::TimeDelta::FromSeconds(1));
  ASSERT_EQ(1u, client.Attempts().size());
  EXPECT_EQ(silent, client.Attempts()[0].endpoint);
  EXPECT_EQ(ERR_TIMED_OUT, client.Attempts()[0].result);
  // The time-out stays visible only in Attempts(); the caller sees the second address succeed.
  EXPECT_EQ(OK, callback.WaitForResult());
  IPEndPoint peer;
  ASSERT_EQ(OK, client.GetPeerAddress(&peer));
  EXPECT_EQ(good, peer);
}

// With a single address there is nothing to move on to, so the time-out itself becomes the result
// of the connect.
TEST_F(TcpConnectAttemptTimeoutTest, LastAttemptTimingOutFailsTheConnect) {
  TCPClientSocket client(AddressList(UnansweringEndpoint()), nullptr,
                         NetLogSource());
  TestCompletionCallback callback;
  ASSERT_EQ(ERR_IO_PENDING, client.Connect(callback.callback()));
  environment_.FastForwardBy(base::TimeDelta::FromSeconds(30));
  ASSERT_TRUE(callback.have_result());
  EXPECT_EQ(ERR_TIMED_OUT, callback.WaitForResult());
  EXPECT_FALSE(client.IsConnected());
}

}  // namespace
}  // namespace net
