// Moving 64 MiB through a data pipe from one thread to another, beside a
// raw socketpair doing the same. Each side uses its API the natural way:
// the socket writer writes from a 64 KiB buffer of its own and the reader
// reads into one; the pipe's producer copies from the same buffer into the
// memory a two-phase write hands out, and the consumer finds the bytes in
// place through two-phase reads.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/threading/thread.h"
#include "mojo/public/cpp/system/data_pipe.h"
#include "mojo/public/cpp/system/simple_watcher.h"
#include "mojo/test/data_pipe_drainer.h"
#include "testing/benchmark_compare.h"

namespace {

using mojo::MojoResult;

constexpr size_t kTotalBytes = 64 * 1024 * 1024;
constexpr size_t kChunk = 64 * 1024;

// Goal: the default pipe moves data at least half as fast as the socket.
BENCHMARK_COMPARE("data pipe moving 64 MiB between two threads",
                  "BM_DataPipe64MiB/1048576/real_time",
                  "BM_SocketPair64MiB/real_time", 2.0);

void BM_SocketPair64MiB(benchmark::State& state) {
  std::vector<char> out(kChunk, 'x');
  std::vector<char> in(kChunk);
  for (auto _ : state) {
    int fds[2];
    CHECK_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::thread writer([&] {
      for (size_t done = 0; done < kTotalBytes;) {
        ssize_t n = write(fds[0], out.data(),
                          std::min(kChunk, kTotalBytes - done));
        CHECK_GT(n, 0);
        done += static_cast<size_t>(n);
      }
      close(fds[0]);
    });
    size_t received = 0;
    for (;;) {
      ssize_t n = read(fds[1], in.data(), in.size());
      if (n <= 0)
        break;
      received += static_cast<size_t>(n);
    }
    writer.join();
    close(fds[1]);
    CHECK_EQ(received, kTotalBytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          kTotalBytes);
}
BENCHMARK(BM_SocketPair64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writes kTotalBytes on its own thread, waiting for room when the pipe is
// full, then closes the producer.
class Writer {
 public:
  explicit Writer(mojo::ScopedDataPipeProducerHandle producer)
      : producer_(std::move(producer)), out_(kChunk, 'x') {
    watcher_.Watch(producer_, mojo::MOJO_HANDLE_SIGNAL_WRITABLE,
                   base::BindRepeating(&Writer::Write, base::Unretained(this)));
    Write(mojo::MOJO_RESULT_OK, {});
  }

 private:
  void Write(MojoResult, const mojo::HandleSignalsState&) {
    while (done_ < kTotalBytes) {
      void* buffer;
      uint32_t size;
      MojoResult result = producer_.BeginWriteData(&buffer, &size);
      if (result == mojo::MOJO_RESULT_SHOULD_WAIT) {
        watcher_.ArmOrNotify();
        return;
      }
      CHECK_EQ(result, mojo::MOJO_RESULT_OK);
      size = static_cast<uint32_t>(std::min<size_t>(size, kTotalBytes - done_));
      for (uint32_t at = 0; at < size; at += kChunk)
        memcpy(static_cast<char*>(buffer) + at, out_.data(),
               std::min<size_t>(kChunk, size - at));
      producer_.EndWriteData(size);
      done_ += size;
    }
    watcher_.Cancel();
    producer_.reset();
  }

  mojo::ScopedDataPipeProducerHandle producer_;
  mojo::SimpleWatcher watcher_;
  std::vector<char> out_;
  size_t done_ = 0;
};

void BM_DataPipe64MiB(benchmark::State& state) {
  const uint32_t capacity = static_cast<uint32_t>(state.range(0));
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  base::Thread thread("writer");
  thread.StartWithOptions(base::Thread::Options(base::MessagePumpType::IO, 0));
  for (auto _ : state) {
    mojo::ScopedDataPipeProducerHandle producer;
    mojo::ScopedDataPipeConsumerHandle consumer;
    CHECK_EQ(mojo::CreateDataPipe(capacity, producer, consumer),
             mojo::MOJO_RESULT_OK);
    std::unique_ptr<Writer> writer;
    thread.task_runner()->PostTask(
        FROM_HERE, base::BindOnce(
                       [](std::unique_ptr<Writer>* out,
                          mojo::ScopedDataPipeProducerHandle producer) {
                         *out = std::make_unique<Writer>(std::move(producer));
                       },
                       &writer, std::move(producer)));
    size_t received = 0;
    mojo::test::DrainDataPipe(
        consumer, base::BindRepeating(
                      [](size_t* received, std::string_view piece) {
                        benchmark::DoNotOptimize(piece.data());
                        *received += piece.size();
                      },
                      &received));
    CHECK_EQ(received, kTotalBytes);
    base::RunLoop writer_gone;
    thread.task_runner()->PostTaskAndReply(
        FROM_HERE,
        base::BindOnce([](std::unique_ptr<Writer>* writer) { writer->reset(); },
                       &writer),
        writer_gone.QuitClosure());
    writer_gone.Run();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          kTotalBytes);
}
BENCHMARK(BM_DataPipe64MiB)
    ->Arg(mojo::kDefaultDataPipeCapacityBytes)
    ->Arg(64 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
