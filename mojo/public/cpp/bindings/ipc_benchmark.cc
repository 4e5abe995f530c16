// Round-trip latency and one-way throughput of mojo pipes with generated
// bindings, beside a raw socketpair doing the same work, in-process (a
// server thread) and cross-process (a child process).
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/thread.h"
#include "mojo/core/embedder/embedder.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/public/cpp/system/invitation.h"
#include "mojo/test/child_process.h"
#include "mojo/test/mojom/bench.mojom.h"
#include "testing/benchmark_compare.h"

namespace {

// Each mojo benchmark beside its raw socketpair baseline; one-way 1 MiB
// messages have a goal.
[[maybe_unused]] const bool kComparisons = [] {
  // Runs during static initialization, before main, and registers 2 x 2 x 3 = 12 pairs.
  for (const char* kind : {"RoundTrip", "Throughput"}) {
    for (const char* where : {"in_process", "cross_process"}) {
      for (const char* size : {"64", "4096", "1048576"}) {
        // Must spell the names that IPC_BENCHMARK registers: "RoundTrip/in_process/64" after
        // "BM_Mojo" gives BM_MojoRoundTrip/in_process/64. The sizes must match its Arg values too;
        // 1048576 is its 1 << 20.
        const std::string suffix =
            std::string(kind) + "/" + where + "/" + size;
        const bool one_way_mib =
            std::string(kind) == "Throughput" && std::string(size) == "1048576";
        benchmark_table::Compare(
            std::string("mojo ") +
                (std::string(kind) == "RoundTrip" ? "round trip" : "one-way") +
                ", " + size + " B, " + where,
            "BM_Mojo" + suffix, "BM_Raw" + suffix, one_way_mib ? 3.0 : 0);
      }
    }
  }
  return true;
}();

// ---- raw socketpair baseline: frames of {uint32 length, uint32 kind}.
enum Kind : uint32_t { kEcho = 0, kSink = 1, kFlush = 2 };

// One-way runs wait for the peer every so many messages, so that what is
// measured is delivery, not queueing.
constexpr int64_t kMessagesPerFlush = 64;

// A stream socket may return less than was asked for, so this loops until |size| bytes are in. End
// of stream and errors both give false; a size of 0 gives true without reading.
bool ReadAll(int fd, void* data, size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size) {
    ssize_t n = read(fd, bytes, size);
    if (n <= 0)
      return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Loops for the same reason as ReadAll: a write may take only part of the data.
bool WriteAll(int fd, const void* data, size_t size) {
  auto* bytes = static_cast<const char*>(data);
  while (size) {
    ssize_t n = write(fd, bytes, size);
    if (n <= 0)
      return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// An empty |data| sends the 8-byte header alone. The integers go in host byte order, as both ends
// run on one machine.
bool WriteFrame(int fd, Kind kind, const std::string& data) {
  uint32_t header[2] = {static_cast<uint32_t>(data.size()), kind};
  return WriteAll(fd, header, sizeof(header)) &&
         WriteAll(fd, data.data(), data.size());
}

// Owns |fd| and closes it on return. Frames are handled in order, so the answer to a kFlush shows
// that every frame before it was read. A kSink frame is read and gets no answer. The loop ends
// when the client closes its end.
void RawServer(int fd) {
  std::string buffer;
  uint32_t header[2];
  while (ReadAll(fd, header, sizeof(header))) {
    buffer.resize(header[0]);
    if (!ReadAll(fd, buffer.data(), buffer.size()))
      break;
    if (header[1] == kEcho)
      WriteFrame(fd, kEcho, buffer);
    else if (header[1] == kFlush)
      WriteFrame(fd, kFlush, "");
  }
  close(fd);
}

MOJO_TEST_CHILD_MAIN(RawBenchServer) {
  // Gives up ownership of the descriptor, because RawServer closes it.
  RawServer(endpoint.TakePlatformHandle().ReleaseFD());
  return 0;
}

struct RawPeer {
  int fd = -1;
  pid_t child = -1;
  std::thread thread;

  explicit RawPeer(bool cross_process) {
    int fds[2];
    // Close-on-exec keeps fds[0] out of a child that execs; a copy there would hold the stream
    // open, and the server would not see its end.
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    fd = fds[0];
    if (cross_process) {
      child = mojo::test::SpawnChild(
          "RawBenchServer",
          mojo::PlatformChannelEndpoint(mojo::PlatformHandle(fds[1])));
    } else {
      // The thread takes over fds[1]; only fds[0] is closed by this object.
      thread = std::thread(RawServer, fds[1]);
    }
  }
  ~RawPeer() {
    // Closing comes first because it is what ends RawServer's loop; joining or waiting before it
    // would block forever.
    close(fd);
    if (thread.joinable())
      thread.join();
    if (child > 0)
      mojo::test::WaitForChild(child);
  }
};

void BM_RawRoundTrip(benchmark::State& state, bool cross_process) {
  RawPeer peer(cross_process);
  std::string data(static_cast<size_t>(state.range(0)), 'x');
  std::string reply(data.size(), 0);
  uint32_t header[2];
  for (auto _ : state) {
    WriteFrame(peer.fd, kEcho, data);
    ReadAll(peer.fd, header, sizeof(header));
    // The echo has the length that was sent, so it fits |reply|, which was sized once outside the
    // timed loop.
    ReadAll(peer.fd, reply.data(), header[0]);
  }
  // Counts the payload twice, as it crosses the socket in both directions.
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_RawThroughput(benchmark::State& state, bool cross_process) {
  RawPeer peer(cross_process);
  std::string data(static_cast<size_t>(state.range(0)), 'x');
  uint32_t header[2];
  // Returns once the server has read every frame sent before, which keeps the client from running
  // far ahead.
  auto flush = [&] {
    WriteFrame(peer.fd, kFlush, "");
    ReadAll(peer.fd, header, sizeof(header));
  };
  int64_t sent = 0;
  for (auto _ : state) {
    WriteFrame(peer.fd, kSink, data);
    // Counts before testing, so the first flush follows message 64, not message 1.
    if (++sent % kMessagesPerFlush == 0)
      flush();
  }
  // Waits for the messages sent since the last flush, at most 63, after the timed loop has ended.
  flush();
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// ---- mojo with generated bindings.
class BenchImpl : public mojo::test::mojom::Bench {
 public:
  void Echo(const std::string& data, EchoCallback callback) override {
    std::move(callback).Run(data);
  }
  // Does nothing, so that the one-way runs measure delivery alone.
  void Sink(const std::string& data) override {}
  void Flush(FlushCallback callback) override { std::move(callback).Run(); }
};

MOJO_TEST_CHILD_MAIN(MojoBenchServer) {
  // Needed before the receiver is bound, since a router takes the current sequence's task runner
  // as its own.
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  mojo::core::Init();
  auto invitation = mojo::IncomingInvitation::Accept(std::move(endpoint));
  BenchImpl impl;
  // The pipe name 0 must be the one MojoPeer attaches to its invitation.
  mojo::Receiver<mojo::test::mojom::Bench> receiver(
      &impl, mojo::PendingReceiver<mojo::test::mojom::Bench>(
                 invitation.ExtractMessagePipe(uint64_t{0})));
  base::RunLoop loop;
  // Resetting the remote in ~MojoPeer closes the pipe, which ends this loop and lets the child
  // exit.
  receiver.set_disconnect_handler(loop.QuitClosure());
  loop.Run();
  return 0;
}

// A Bench remote whose receiver lives on a server thread or in a child.
struct MojoPeer {
  mojo::Remote<mojo::test::mojom::Bench> remote;
  std::unique_ptr<base::Thread> thread;
  // Raw pointers, since both objects are made on the main thread but must be deleted on the server
  // thread; see the destructor.
  BenchImpl* impl = nullptr;
  mojo::Receiver<mojo::test::mojom::Bench>* receiver = nullptr;
  pid_t child = -1;

  explicit MojoPeer(bool cross_process) {
    if (cross_process) {
      mojo::PlatformChannel channel;
      child = mojo::test::SpawnChild("MojoBenchServer",
                                     channel.TakeRemoteEndpoint());
      mojo::OutgoingInvitation invitation;
      remote.Bind(mojo::PendingRemote<mojo::test::mojom::Bench>(
          invitation.AttachMessagePipe(uint64_t{0}), 0));
      mojo::OutgoingInvitation::Send(std::move(invitation), child,
                                     channel.TakeLocalEndpoint());
      return;
    }
    thread = std::make_unique<base::Thread>("bench_server");
    thread->StartWithOptions({base::MessagePumpType::IO, 0});
    impl = new BenchImpl;
    receiver = new mojo::Receiver<mojo::test::mojom::Bench>(impl);
    // Binding has to happen on the server thread, because the receiver dispatches on the sequence
    // it was bound on. The pipe itself is made here, so the remote is usable before this task
    // runs.
    thread->task_runner()->PostTask(
        FROM_HERE,
        base::BindOnce(
            [](mojo::Receiver<mojo::test::mojom::Bench>* receiver,
               mojo::PendingReceiver<mojo::test::mojom::Bench> pending) {
              receiver->Bind(std::move(pending));
            },
            receiver, remote.BindNewPipeAndPassReceiver()));
  }
  // The remote goes first: a child leaves its loop only when the pipe closes, so waiting earlier
  // would hang. With a thread, the receiver is deleted by a task there, on the sequence it was
  // bound on, posted before Stop.
  ~MojoPeer() {
    remote.reset();
    if (thread) {
      thread->task_runner()->PostTask(
          FROM_HERE,
          base::BindOnce(
              [](mojo::Receiver<mojo::test::mojom::Bench>* receiver,
                 BenchImpl* impl) {
                delete receiver;
                delete impl;
              },
              receiver, impl));
      thread->Stop();
    }
    if (child > 0)
      mojo::test::WaitForChild(child);
  }
};


void BM_MojoRoundTrip(benchmark::State& state, bool cross_process) {
  MojoPeer peer(cross_process);
  std::string data(static_cast<size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    // A RunLoop can run only once, so each round trip needs a new one.
    base::RunLoop loop;
    peer.remote->Echo(data, base::BindOnce([](base::RepeatingClosure quit,
                                              const std::string&) {
                                             quit.Run();
                                           },
                                           loop.QuitClosure()));
    loop.Run();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_MojoThroughput(benchmark::State& state, bool cross_process) {
  MojoPeer peer(cross_process);
  std::string data(static_cast<size_t>(state.range(0)), 'x');
  auto flush = [&] {
    // The reply to Flush quits this loop; it comes after the Sink calls sent before it, as one
    // pipe keeps their order.
    base::RunLoop loop;
    peer.remote->Flush(loop.QuitClosure());
    loop.Run();
  };
  int64_t sent = 0;
  for (auto _ : state) {
    peer.remote->Sink(data);
    if (++sent % kMessagesPerFlush == 0)
      flush();
  }
  flush();
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The floor under the in-process round trip: a task posted to the server
// thread that posts the reply back, with no pipe involved.
void BM_TaskPingPong(benchmark::State& state) {
  base::Thread thread("ping_pong");
  thread.StartWithOptions({base::MessagePumpType::IO, 0});
  auto main_runner = base::SingleThreadTaskRunner::GetCurrentDefault();
  for (auto _ : state) {
    base::RunLoop loop;
    thread.task_runner()->PostTask(
        FROM_HERE,
        base::BindOnce(
            [](base::scoped_refptr<base::SingleThreadTaskRunner> runner,
               base::RepeatingClosure quit) {
              // Posts the quit closure instead of running it, so the way back costs a task on the
              // main thread, as a reply would.
              runner->PostTask(FROM_HERE, quit);
            },
            main_runner, loop.QuitClosure()));
    loop.Run();
  }
  thread.Stop();
}
BENCHMARK(BM_TaskPingPong);

// Passes false or true as |cross_process|. Names and sizes here must stay in step with
// kComparisons, which looks the results up by name.
#define IPC_BENCHMARK(fn)                                              \
  BENCHMARK_CAPTURE(fn, in_process, false)->Arg(64)->Arg(4096)->Arg(1 << 20); \
  BENCHMARK_CAPTURE(fn, cross_process, true)->Arg(64)->Arg(4096)->Arg(1 << 20)

IPC_BENCHMARK(BM_RawRoundTrip);
IPC_BENCHMARK(BM_MojoRoundTrip);
IPC_BENCHMARK(BM_RawThroughput);
IPC_BENCHMARK(BM_MojoThroughput);

}  // namespace

int main(int argc, char** argv) {
  int exit_code = 0;
  // Comes before all other setup: in a spawned child this runs the named child main, which makes
  // its own executor and initializes mojo itself.
  if (mojo::test::MaybeRunChild(argc, argv, &exit_code))
    return exit_code;
  // Has to exist before a MojoPeer binds its remote on this thread, and it drives the RunLoops of
  // the benchmarks.
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  mojo::core::Init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
