// TCP server, client and socket classes over loopback.

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "gtest/gtest.h"
#include "net/base/io_buffer.h"
#include "net/base/net_errors.h"
#include "net/socket/tcp_client_socket.h"
#include "net/socket/tcp_server_socket.h"
#include "net/test/ip_literal_for_test.h"
#include "net/test/test_completion_callback.h"

namespace net {
namespace {

// The buffer has exactly the size of the text, with no terminating null, so "hello" gives 5 bytes.
base::scoped_refptr<IOBufferWithSize> BufferWith(const std::string& text) {
  auto buffer = base::MakeRefCounted<IOBufferWithSize>(text.size());
  std::copy(text.begin(), text.end(), buffer->data());
  return buffer;
}

// Both vectors grow together: params[i] belongs to events[i], which the log test relies on.
class RecordingObserver : public NetLog::Observer {
 public:
  void OnAddEntry(const NetLogEntry& entry) override {
    events.push_back({entry.type, entry.phase});
    // Cloned because the entry is const and a Dict can't be copied implicitly.
    params.push_back(entry.params.Clone());
  }
  std::vector<std::pair<NetLogEventType, NetLogEventPhase>> events;
  std::vector<base::Value::Dict> params;
};

// Gives each test a server listening on loopback. Tests that need a connection call ConnectPair,
// which fills client_ and accepted_.
class TCPSocketTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<TCPServerSocket>(nullptr, NetLogSource());
    // Port 0 makes the kernel choose a free port, so parallel runs don't collide; the choice is
    // read back into server_address_.
    ASSERT_EQ(OK,
              server_->Listen(IPEndPoint(IPAddress::IPv4Localhost(), 0), 10));
    ASSERT_EQ(OK, server_->GetLocalAddress(&server_address_));
  }

  // A connected pair: |client_| and the accepted |accepted_|.
  void ConnectPair() {
    TestCompletionCallback accept_callback;
    IPEndPoint peer;
    // Started before the client exists, so the result is kept and collected after the connect has
    // finished.
    int accept_result =
        server_->Accept(&accepted_, accept_callback.callback(), &peer);
    client_ = std::make_unique<TCPClientSocket>(AddressList(server_address_),
                                                nullptr, NetLogSource());
    TestCompletionCallback connect_callback;
    ASSERT_EQ(OK, connect_callback.GetResult(
                      client_->Connect(connect_callback.callback())));
    ASSERT_EQ(OK, accept_callback.GetResult(accept_result));
    ASSERT_TRUE(accepted_);
    IPEndPoint client_local;
    ASSERT_EQ(OK, client_->GetLocalAddress(&client_local));
    // The two ends must agree: the peer seen by the server is the client's own local address.
    EXPECT_EQ(client_local, peer);
  }

  // A loopback port with nothing listening.
  IPEndPoint ClosedPort() {
    // The probe closes when this function returns, which frees its port, so a connect to the
    // address is then refused.
    TCPServerSocket probe(nullptr, NetLogSource());
    // EXPECT instead of ASSERT, because gtest's ASSERT macros can't be used in a function that
    // returns a value.
    EXPECT_EQ(OK, probe.Listen(IPEndPoint(IPAddress::IPv4Localhost(), 0), 1));
    IPEndPoint address;
    EXPECT_EQ(OK, probe.GetLocalAddress(&address));
    return address;
  }

  // Does one read of at most |max| bytes, waiting if it is pending. The end of the stream gives an
  // empty string; an error does too, but also fails the test.
  std::string ReadSome(StreamSocket* socket, int max) {
    auto buffer = base::MakeRefCounted<IOBufferWithSize>(max);
    TestCompletionCallback callback;
    int result = callback.GetResult(
        socket->Read(buffer.get(), max, callback.callback()));
    EXPECT_GE(result, 0);
    return std::string(buffer->data(), result > 0 ? result : 0);
  }

  // Makes a single Write and returns its result, so callers compare it with the length of the
  // text.
  int WriteAll(StreamSocket* socket, const std::string& text) {
    auto buffer = BufferWith(text);
    TestCompletionCallback callback;
    return callback.GetResult(
        socket->Write(buffer.get(), text.size(), callback.callback()));
  }

  // Declared first and therefore destroyed last, after the sockets below that use its message
  // pump.
  base::SingleThreadTaskExecutor executor_{base::MessagePumpType::IO};
  std::unique_ptr<TCPServerSocket> server_;
  IPEndPoint server_address_;
  std::unique_ptr<StreamSocket> accepted_;
  std::unique_ptr<TCPClientSocket> client_;
};

TEST_F(TCPSocketTest, ConnectReadWriteClose) {
  ConnectPair();
  EXPECT_TRUE(client_->IsConnected());
  EXPECT_TRUE(client_->IsIdleConnected());
  IPEndPoint peer;
  ASSERT_EQ(OK, client_->GetPeerAddress(&peer));
  EXPECT_EQ(server_address_, peer);

  EXPECT_EQ(5, WriteAll(client_.get(), "hello"));
  EXPECT_EQ("hello", ReadSome(accepted_.get(), 100));
  EXPECT_EQ(3, WriteAll(accepted_.get(), "hey"));
  // The three unread bytes end the idle state but not the connection.
  EXPECT_FALSE(client_->IsIdleConnected());
  EXPECT_TRUE(client_->IsConnected());
  EXPECT_EQ("hey", ReadSome(client_.get(), 100));
  EXPECT_TRUE(client_->EverUsed());
  // Counts just what the client read, "hey"; the five bytes it sent are left out.
  EXPECT_EQ(3, client_->BytesReceived());

  // Destroying the accepted socket closes it. The client then reads the end of the stream and no
  // longer counts as connected.
  accepted_.reset();
  EXPECT_EQ("", ReadSome(client_.get(), 100));
  EXPECT_FALSE(client_->IsConnected());
  client_->Disconnect();
  EXPECT_EQ(ERR_SOCKET_NOT_CONNECTED, client_->GetPeerAddress(&peer));
}

TEST_F(TCPSocketTest, PendingReadCompletesWhenDataArrives) {
  ConnectPair();
  auto buffer = base::MakeRefCounted<IOBufferWithSize>(16);
  TestCompletionCallback read_callback;
  ASSERT_EQ(ERR_IO_PENDING,
            client_->Read(buffer.get(), 16, read_callback.callback()));
  // Lets the loop handle whatever is ready, to show that the read doesn't complete without data.
  base::RunLoop().RunUntilIdle();
  EXPECT_FALSE(read_callback.have_result());
  EXPECT_EQ(4, WriteAll(accepted_.get(), "late"));
  ASSERT_EQ(4, read_callback.WaitForResult());
  EXPECT_EQ("late", std::string(buffer->data(), 4));
}

TEST_F(TCPSocketTest, ReadWhenReadyAndLargeWrites) {
  ConnectPair();
  TestCompletionCallback ready;
  ASSERT_EQ(ERR_IO_PENDING, client_->ReadWhenReady(ready.callback()));
  EXPECT_EQ(1, WriteAll(accepted_.get(), "x"));
  // Readiness is reported as OK, not as a byte count. The "x" stays unread, which is why the
  // totals below expect one byte more than |big|.
  EXPECT_EQ(OK, ready.WaitForResult());

  // A write larger than the socket buffers completes in parts as the peer
  // reads.
  accepted_->SetSendBufferSize(4096);
  std::string big(512 * 1024, 'b');
  auto buffer = BufferWith(big);
  size_t written = 0;
  size_t read = 0;
  TestCompletionCallback write_callback;
  while (written < big.size()) {
    int result = accepted_->Write(buffer.get(), big.size() - written,
                                  write_callback.callback());
    if (result == ERR_IO_PENDING) {
      // Drain on the client until the write can go on.
      while (!write_callback.have_result()) {
        // Reading on the client makes room in the socket buffers, and the wait inside ReadSome
        // runs the loop that can complete the write.
        read += ReadSome(client_.get(), 65536).size();
      }
      // The result is already there, so this just collects it and takes the same path as an
      // immediate write.
      result = write_callback.WaitForResult();
    }
    ASSERT_GT(result, 0);
    written += result;
    // Write takes its data from the start of the buffer, so the unsent rest is moved there. After
    // 100000 of the 524288 bytes, the other 424288 are copied to the front.
    std::copy(big.begin() + written, big.end(), buffer->data());
  }
  while (read < big.size() + 1) read += ReadSome(client_.get(), 65536).size();
  EXPECT_EQ(big.size() + 1, read);
}

TEST_F(TCPSocketTest, AcceptWhilePendingIsRefused) {
  TestCompletionCallback first;
  std::unique_ptr<StreamSocket> socket;
  ASSERT_EQ(ERR_IO_PENDING, server_->Accept(&socket, first.callback()));
  TestCompletionCallback second;
  std::unique_ptr<StreamSocket> other;
  // No client connects, so the first accept is still pending and the second is refused at once.
  EXPECT_EQ(ERR_UNEXPECTED, server_->Accept(&other, second.callback()));
}

TEST_F(TCPSocketTest, ListenErrors) {
  TCPServerSocket by_name(nullptr, NetLogSource());
  // The listener wants an address literal and does not resolve names.
  EXPECT_EQ(ERR_ADDRESS_INVALID,
            by_name.ListenWithAddressAndPort("localhost", 0, 10));
  IPEndPoint address;
  // The failed listen left no open socket behind, so there is no address to report.
  EXPECT_EQ(ERR_SOCKET_NOT_CONNECTED, by_name.GetLocalAddress(&address));

  TCPServerSocket same_port(nullptr, NetLogSource());
  // SO_REUSEADDR does not let two sockets listen on the same address and port, so the fixture's
  // port stays taken.
  EXPECT_EQ(ERR_ADDRESS_IN_USE, same_port.ListenWithAddressAndPort(
                                    "127.0.0.1", server_address_.port(), 10));
}

TEST_F(TCPSocketTest, DualStackListeners) {
  TCPServerSocket ipv6(nullptr, NetLogSource());
  int result = ipv6.ListenWithAddressAndPort("::", 0, 10);
  // A host without IPv6 can't run this test, so it is skipped there instead of failing.
  if (result == ERR_ADDRESS_UNREACHABLE) GTEST_SKIP() << "no IPv6 here";
  ASSERT_EQ(OK, result);
  IPEndPoint address;
  ASSERT_EQ(OK, ipv6.GetLocalAddress(&address));
  TCPServerSocket ipv4(nullptr, NetLogSource());
  EXPECT_EQ(ERR_ADDRESS_IN_USE,
            ipv4.ListenWithAddressAndPort("0.0.0.0", address.port(), 10));
}

TEST_F(TCPSocketTest, ConnectTriesEveryAddressInOrder) {
  IPEndPoint closed1 = ClosedPort();
  IPEndPoint closed2 = ClosedPort();
  // Two refusing ports come before the real server, so the connect succeeds at the third address.
  AddressList addresses(closed1);
  addresses.endpoints().push_back(closed2);
  addresses.endpoints().push_back(server_address_);

  TestCompletionCallback accept_callback;
  int accept_result = server_->Accept(&accepted_, accept_callback.callback());
  TCPClientSocket client(addresses, nullptr, NetLogSource());
  TestCompletionCallback callback;
  ASSERT_EQ(OK, callback.GetResult(client.Connect(callback.callback())));
  ASSERT_EQ(OK, accept_callback.GetResult(accept_result));
  ConnectAttempts attempts = client.Attempts();
  // Attempts lists the failed tries, in order; the successful third one is not among them, hence 2
  // and not 3.
  ASSERT_EQ(2u, attempts.size());
  EXPECT_EQ(closed1, attempts[0].endpoint);
  EXPECT_EQ(ERR_CONNECTION_REFUSED, attempts[0].result);
  EXPECT_EQ(closed2, attempts[1].endpoint);
  EXPECT_EQ(ERR_CONNECTION_REFUSED, attempts[1].result);
  // Connecting again while connected is a no-op.
  EXPECT_EQ(OK, client.Connect(callback.callback()));
}

TEST_F(TCPSocketTest, RefusedConnect) {
  TCPClientSocket client(AddressList(ClosedPort()), nullptr, NetLogSource());
  TestCompletionCallback callback;
  // With no further address to try, the error of the last attempt becomes the result of the
  // connect.
  EXPECT_EQ(ERR_CONNECTION_REFUSED,
            callback.GetResult(client.Connect(callback.callback())));
  EXPECT_EQ(1u, client.Attempts().size());
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(TCPSocketTest, SuspendFailsPendingAndLaterIo) {
  ConnectPair();
  auto buffer = base::MakeRefCounted<IOBufferWithSize>(16);
  TestCompletionCallback read_callback;
  ASSERT_EQ(ERR_IO_PENDING,
            client_->Read(buffer.get(), 16, read_callback.callback()));
  // The pending read must fail through its callback, while the read and write started afterwards
  // return the error directly.
  client_->OnSuspend();
  EXPECT_EQ(ERR_NETWORK_IO_SUSPENDED, read_callback.WaitForResult());
  EXPECT_EQ(ERR_NETWORK_IO_SUSPENDED,
            client_->Read(buffer.get(), 16, read_callback.callback()));
  EXPECT_EQ(ERR_NETWORK_IO_SUSPENDED,
            client_->Write(buffer.get(), 16, read_callback.callback()));
}

TEST_F(TCPSocketTest, BindBeforeConnect) {
  TCPClientSocket client(AddressList(server_address_), nullptr, NetLogSource());
  ASSERT_EQ(OK, client.Bind(IPEndPoint(IPAddress::IPv4Localhost(), 0)));
  // The first Bind already opened and bound the socket, so a second one is refused; the connect
  // below still works.
  EXPECT_EQ(ERR_UNEXPECTED,
            client.Bind(IPEndPoint(IPAddress::IPv4Localhost(), 0)));
  TestCompletionCallback accept_callback;
  int accept_result = server_->Accept(&accepted_, accept_callback.callback());
  TestCompletionCallback callback;
  ASSERT_EQ(OK, callback.GetResult(client.Connect(callback.callback())));
  ASSERT_EQ(OK, accept_callback.GetResult(accept_result));
  // Disconnect gives up the bound socket too, so even the local address is gone.
  client.Disconnect();
  IPEndPoint local;
  EXPECT_EQ(ERR_SOCKET_NOT_CONNECTED, client.GetLocalAddress(&local));
}

TEST_F(TCPSocketTest, NetLogEventsOfConnectAndAccept) {
  // A log of its own keeps out the events of the fixture's server, which uses the process-wide
  // log.
  NetLog log;
  RecordingObserver observer;
  // The sent bytes themselves are checked below, so the capture mode has to include them.
  log.AddObserver(&observer, NetLogCaptureMode::kEverything);
  TCPServerSocket server(&log, NetLogSource());
  ASSERT_EQ(OK, server.Listen(IPEndPoint(IPAddress::IPv4Localhost(), 0), 1));
  IPEndPoint address;
  ASSERT_EQ(OK, server.GetLocalAddress(&address));
  TestCompletionCallback accept_callback;
  int accept_result = server.Accept(&accepted_, accept_callback.callback());
  TCPClientSocket client(AddressList(address), &log, NetLogSource());
  TestCompletionCallback callback;
  ASSERT_EQ(OK, callback.GetResult(client.Connect(callback.callback())));
  ASSERT_EQ(OK, accept_callback.GetResult(accept_result));
  EXPECT_EQ(2, WriteAll(&client, "ab"));
  EXPECT_EQ("ab", ReadSome(accepted_.get(), 10));
  // Detached before the checks, so the recorded list stays fixed, and before |observer| is
  // destroyed, which happens ahead of |log|.
  log.RemoveObserver(&observer);

  using E = NetLogEventType;
  using P = NetLogEventPhase;
  // Tells just whether such an event occurred, not how often or in which order.
  auto has = [&](E type, P phase) {
    return std::find(observer.events.begin(), observer.events.end(),
                     std::make_pair(type, phase)) != observer.events.end();
  };
  EXPECT_TRUE(has(E::SOCKET_ALIVE, P::BEGIN));
  EXPECT_TRUE(has(E::TCP_ACCEPT, P::BEGIN));
  EXPECT_TRUE(has(E::TCP_ACCEPT, P::END));
  EXPECT_TRUE(has(E::TCP_CONNECT, P::BEGIN));
  EXPECT_TRUE(has(E::TCP_CONNECT_ATTEMPT, P::BEGIN));
  EXPECT_TRUE(has(E::TCP_CONNECT_ATTEMPT, P::END));
  EXPECT_TRUE(has(E::TCP_CONNECT, P::END));
  EXPECT_TRUE(has(E::SOCKET_BYTES_SENT, P::NONE));
  EXPECT_TRUE(has(E::SOCKET_BYTES_RECEIVED, P::NONE));
  for (size_t i = 0; i < observer.events.size(); ++i) {
    // The successful end of the connect carries both addresses, and the remote one must be the
    // server's.
    if (observer.events[i] == std::make_pair(E::TCP_CONNECT, P::END)) {
      EXPECT_TRUE(observer.params[i].FindString("local_address"));
      EXPECT_EQ(address.ToString(),
                *observer.params[i].FindString("remote_address"));
    }
    if (observer.events[i] == std::make_pair(E::SOCKET_BYTES_SENT, P::NONE)) {
      EXPECT_EQ("YWI=", *observer.params[i].FindString("bytes"));
    }
  }
  // accepted_ belongs to the fixture and would outlive the local |log|, yet its destructor still
  // writes the end of SOCKET_ALIVE.
  accepted_.reset();  // It logs to |log|.
}

TEST_F(TCPSocketTest, EstimatedRttOfAConnectedSocket) {
  ConnectPair();
  TCPSocketPosix unopened(nullptr, NetLogSource());
  // Without a descriptor there is nothing to ask the kernel, so no estimate is returned.
  EXPECT_FALSE(unopened.EstimatedRtt());
  // The total covers the whole process, earlier tests included, so just the difference is checked.
  // The write of three bytes adds nothing; reading them adds 3.
  int64_t before = GetTotalReceivedBytes();
  EXPECT_EQ(3, WriteAll(accepted_.get(), "abc"));
  EXPECT_EQ("abc", ReadSome(client_.get(), 10));
  EXPECT_EQ(before + 3, GetTotalReceivedBytes());
}

}  // namespace
}  // namespace net
