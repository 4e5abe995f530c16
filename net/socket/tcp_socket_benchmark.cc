// Loopback throughput through the socket classes beside plain read/write on
// the same connection, and the latency of one interface-list snapshot.

#include <unistd.h>

#include <memory>

#include "base/task/single_thread_task_executor.h"
#include "benchmark/benchmark.h"
#include "net/base/io_buffer.h"
#include "net/base/net_errors.h"
#include "net/base/network_interfaces.h"
#include "net/socket/tcp_socket_posix.h"
#include "net/test/test_completion_callback.h"
#include "testing/benchmark_compare.h"

namespace net {
namespace {

// Bytes moved by one iteration, 65536, and also the size of each buffer.
constexpr int kChunk = 64 * 1024;
constexpr int kSocketBuffer = 1024 * 1024;

// A connected loopback pair with buffers large enough that one chunk never
// blocks.
class LoopbackPair {
 public:
  // The listening socket is a local and closes when the constructor ends; the accepted connection
  // has its own descriptor and lives on.
  LoopbackPair() {
    TCPSocketPosix server(nullptr, NetLogSource());
    CHECK_EQ(OK, server.Open(FAMILY_IPV4));
    // Port 0 lets the kernel pick a free port, which GetLocalAddress reads back below for the
    // client to connect to.
    CHECK_EQ(OK, server.Bind(IPEndPoint(IPAddress::IPv4Localhost(), 0)));
    CHECK_EQ(OK, server.Listen(1));
    IPEndPoint address;
    CHECK_EQ(OK, server.GetLocalAddress(&address));

    client_ = std::make_unique<TCPSocketPosix>(nullptr, NetLogSource());
    CHECK_EQ(OK, client_->Open(FAMILY_IPV4));
    TestCompletionCallback connect;
    // The result is checked after the accept. The kernel finishes a loopback handshake into the
    // listen queue, so starting the connect first on one thread cannot deadlock.
    int connect_result = client_->Connect(address, connect.callback());
    TestCompletionCallback accept;
    IPEndPoint peer;
    CHECK_EQ(OK, accept.GetResult(
                     server.Accept(&accepted_, &peer, accept.callback())));
    CHECK_EQ(OK, connect.GetResult(connect_result));
    for (TCPSocketPosix* socket : {client_.get(), accepted_.get()}) {
      socket->SetSendBufferSize(kSocketBuffer);
      socket->SetReceiveBufferSize(kSocketBuffer);
    }
  }

  TCPSocketPosix* writer() { return client_.get(); }
  TCPSocketPosix* reader() { return accepted_.get(); }

 private:
  std::unique_ptr<TCPSocketPosix> client_;
  std::unique_ptr<TCPSocketPosix> accepted_;
};

BENCHMARK_COMPARE("loopback throughput through the socket classes",
                  "BM_SocketClassesReadWrite", "BM_PlainReadWrite", 0);

// The baseline: it takes the descriptors out of the same kind of pair, so the difference to the
// other benchmark is the cost of the socket classes.
void BM_PlainReadWrite(benchmark::State& state) {
  // Created before the pair, whose constructor may have to wait on this thread's IO message pump,
  // and destroyed after it.
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  LoopbackPair pair;
  std::unique_ptr<char[]> out(new char[kChunk]());
  std::unique_ptr<char[]> in(new char[kChunk]);
  int write_fd = pair.writer()->socket_fd();
  int read_fd = pair.reader()->socket_fd();
  for (auto _ : state) {
    int sent = 0;
    int received = 0;
    // One thread plays both ends, so writes and reads alternate until both counts reach the chunk.
    // If a write takes 40000 of the 65536 bytes, the next round offers the other 25536.
    while (sent < kChunk || received < kChunk) {
      if (sent < kChunk) {
        ssize_t n = write(write_fd, out.get() + sent, kChunk - sent);
        if (n > 0) sent += n;
      }
      ssize_t n = read(read_fd, in.get(), kChunk);
      if (n > 0) received += n;
    }
  }
  // Each byte is counted once, although it is both written and read.
  state.SetBytesProcessed(state.iterations() * kChunk);
}
BENCHMARK(BM_PlainReadWrite);

void BM_SocketClassesReadWrite(benchmark::State& state) {
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  LoopbackPair pair;
  auto out = base::MakeRefCounted<IOBufferWithSize>(kChunk);
  auto in = base::MakeRefCounted<IOBufferWithSize>(kChunk);
  TestCompletionCallback write_callback;
  TestCompletionCallback read_callback;
  for (auto _ : state) {
    int sent = 0;
    int received = 0;
    while (sent < kChunk || received < kChunk) {
      if (sent < kChunk) {
        // The contents are not checked, so after a short write the rest is sent from the start of
        // the buffer again; just the remaining length matters.
        int n = write_callback.GetResult(pair.writer()->Write(
            out.get(), kChunk - sent, write_callback.callback()));
        if (n > 0) sent += n;
      }
      // GetResult waits if the read is pending, so the same callback object is free again for the
      // next round.
      int n = read_callback.GetResult(
          pair.reader()->Read(in.get(), kChunk, read_callback.callback()));
      if (n > 0) received += n;
    }
  }
  state.SetBytesProcessed(state.iterations() * kChunk);
}
BENCHMARK(BM_SocketClassesReadWrite);

void BM_GetNetworkList(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh list in each iteration, so building and freeing it is part of the measured time.
    NetworkInterfaceList list;
    GetNetworkList(&list, INCLUDE_HOST_SCOPE_VIRTUAL_INTERFACES);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_GetNetworkList);

}  // namespace
}  // namespace net
