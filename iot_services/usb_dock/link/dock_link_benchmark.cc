// Throughput of the dock link over a real socket with the stand-in dockd
// acknowledging every frame: 40 MiB as 1 MiB messages through router and
// connector in each direction, beside a bare writev loop that writes the
// same frames and waits for the same acks. And the time the main sequence
// spends failing 40,000 replies that dockd never acknowledged, when the
// 60 s time-out resets the link.

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/files/file_descriptor_watcher_posix.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "base/run_loop.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "benchmark/benchmark.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/usb_dock/link/dock_response_builder.h"
#include "iot_services/usb_dock/link/dock_stream.h"
#include "iot_services/usb_dock/link/dockd_connector_impl.h"
#include "iot_services/usb_dock/link/dockd_frame.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "testing/benchmark_compare.h"
#include "testing/dockd/fake_dockd.h"
#include "testing/dockd/fake_tablet.h"

namespace ondrel {
namespace {

// Messages per iteration; at a nominal 1 MiB each they make the 40 MiB that the rates are computed
// from.
constexpr int kMessages = 40;
constexpr size_t kMiB = 1024 * 1024;
// Received messages must stay under the stream's limit with their prefix.
constexpr size_t kRequestPayload = kMiB - 256;

double CpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// Silences the per-message INFO lines, which would dominate.
bool DropLogRecord(int severity, const char*, int, size_t, const std::string&) {
  // True tells the logging library that the record is dealt with, so it is not printed. Errors and
  // worse return false and still appear.
  return severity < logging::LOGGING_ERROR;
}

// A dockd, a tablet and a dock link between them.
class LinkBench {
 public:
  // The log handler is global to the process, so the destructor must put it back. dockd listens
  // here, before StartRouter() or a BareWriter connects to path_.
  LinkBench() {
    logging::SetLogMessageHandler(&DropLogRecord);
    CHECK(temp_dir_.CreateUniqueTempDir());
    path_ = temp_dir_.GetPath().Append("dockd");
    CHECK(dockd_.Listen(path_));
    tablet_.set_keep_responses(false);
    tablet_.set_collect_crash_files(false);
  }
  ~LinkBench() {
    // The router holds a raw pointer to the connector and must go first. Both go before the log
    // handler is removed, so that what they log on the way out is still filtered.
    router_.reset();
    connector_.reset();
    logging::SetLogMessageHandler(nullptr);
  }

  void StartRouter() {
    connector_ = std::make_unique<DockdConnectorImpl>(base::BindRepeating(
        &DockdConnectorImpl::ConnectToSocketAt, path_.value()));
    router_ = std::make_unique<MessageRouter>(connector_.get(), &metrics_);
    router_->Start();
    RunUntil([this] {
      return router_->protocol_connection_state_for_testing() ==
             ProtocolConnectionState::kConnected;
    });
  }

  // Has no limit: a condition that never becomes true hangs the benchmark. It polls rather than
  // sleeps, so time spent waiting also shows up as CPU time.
  void RunUntil(const std::function<bool()>& done) {
    while (!done()) base::RunLoop().RunUntilIdle();
  }

  // Declared first and so destroyed last: the members below need its task queues and its socket
  // watching. The IO type is what lets the main thread watch file descriptors.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir temp_dir_;
  base::FilePath path_;
  testing::FakeDockd dockd_{nullptr};
  testing::FakeTablet tablet_{&dockd_, nullptr};
  FakeMetricsLogger metrics_;
  std::unique_ptr<DockdConnectorImpl> connector_;
  std::unique_ptr<MessageRouter> router_;
};

// Counts each message as a full MiB, though a received one carries 256 bytes less payload. Five
// iterations, for example, are 200 MiB, and 1 s of CPU time then gives 0.005 s per MiB.
void ReportRates(benchmark::State& state, double cpu_seconds) {
  const double mib = static_cast<double>(state.iterations()) * kMessages;
  state.SetBytesProcessed(static_cast<int64_t>(mib * kMiB));
  state.counters["cpu_s_per_MiB"] = cpu_seconds / mib;
}

// The names must match the registered benchmarks exactly, including the "/real_time" suffix that
// UseRealTime() adds.
BENCHMARK_COMPARE("dock link: router sends 40 MiB to the tablet",
                  "BM_RouterSendsToTablet/real_time",
                  "BM_BareWritevBaseline/real_time", 0);

void BM_RouterSendsToTablet(benchmark::State& state) {
  LinkBench bench;
  bench.StartRouter();
  dock_proto::DovrelDockResponse chunk;
  chunk.mutable_crash_file()->set_payload(std::string(kMiB, 'c'));
  AsyncResponseIdSource source = CreateAsyncResponseIdSource();
  double cpu = 0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    // The tablet's count runs on through all iterations, so each one checks only its own increase.
    const uint64_t before = bench.tablet_.response_count();
    int done = 0;
    base::RunLoop loop;
    for (int i = 0; i < kMessages; ++i) {
      dock_proto::DockResponse response =
          CreateAsyncDockResponse(source, dock_proto::ASYNC_MORE_PENDING);
      // Packs the 1 MiB chunk anew for each message, inside the measured time. The bare baseline
      // packs and serializes its message once, before measuring.
      response.mutable_vendor_response()->PackFrom(chunk);
      bench.router_->SendResponse(
          std::move(response),
          base::BindOnce(
              [](int* done, base::RepeatingClosure quit, const std::string&,
                 uint64_t, bool ok) {
                CHECK(ok);
                // Each callback reports one message, whatever its number of frames; the last of
                // the 40 ends the loop.
                if (++*done == kMessages) quit.Run();
              },
              &done, loop.QuitClosure()));
    }
    loop.Run();
    CHECK_EQ(bench.tablet_.response_count(), before + kMessages);
    cpu += CpuSeconds() - start;
  }
  CHECK(bench.tablet_.problems().empty());
  ReportRates(state, cpu);
}
BENCHMARK(BM_RouterSendsToTablet)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RouterReceivesFromTablet(benchmark::State& state) {
  LinkBench bench;
  int received = 0;
  bench.StartRouter();
  bench.router_->AddRequestCallback(
      base::BindRepeating([](int* received,
                             dock_proto::DockRequest) { ++*received; },
                          &received),
      8);  // OTA pushes
  dock_proto::DovrelDockRequest push;
  push.mutable_ota_push()->set_payload(std::string(kRequestPayload, 'o'));
  dock_proto::DockRequest request;
  request.set_request_id("ota");
  request.mutable_vendor_request()->PackFrom(push);
  std::string bytes;
  SerializeDelimited(request, &bytes);
  // The serialized request holds the id, the packed wrapper and the length prefix besides the
  // payload; the 256 bytes left free in kRequestPayload must cover them all.
  CHECK_LT(bytes.size(), kMaxDockMessageSize);
  double cpu = 0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    const int before = received;
    // All 40 messages are handed to the tablet before the loop below starts counting arrivals. The
    // bytes were serialized once, so that cost is outside the measurement.
    for (int i = 0; i < kMessages; ++i) bench.tablet_.SendStreamBytes(bytes);
    bench.RunUntil([&] { return received == before + kMessages; });
    cpu += CpuSeconds() - start;
  }
  ReportRates(state, cpu);
}
BENCHMARK(BM_RouterReceivesFromTablet)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same frames written with a bare writev loop, waiting for the acks.
class BareWriter {
 public:
  BareWriter(const base::FilePath& path, const std::string& message)
      : socket_(DockdConnectorImpl::ConnectToSocketAt(path.value())),
        message_(message) {
    CHECK(socket_.is_valid());
    // Without O_NONBLOCK a full socket would stop this thread inside writev, and OnReadable, which
    // runs on the same thread, could not take in the acks.
    CHECK_EQ(fcntl(socket_.get(), F_SETFL, O_NONBLOCK), 0);
    read_watcher_ = base::FileDescriptorWatcher::WatchReadable(
        socket_.get(),
        base::BindRepeating(&BareWriter::OnReadable, base::Unretained(this)));
  }

  // Needs the previous run to have ended, which leaves unacked_ at zero. sequence_ is not reset,
  // because the connection, and with it the frame numbering, lives on between runs.
  void Run(int messages) {
    messages_left_ = messages;
    offset_ = 0;
    base::RunLoop loop;
    quit_ = loop.QuitClosure();
    OnWritable();
    loop.Run();
  }

 private:
  void OnWritable() {
    while (messages_left_ > 0) {
      // Cuts the message into full frames and a shorter last one: two full payloads and 10 bytes
      // more give three frames, the last with 10 bytes.
      const size_t length =
          std::min(kDockdMaxFramePayload, message_.size() - offset_);
      uint8_t header[kDockdFrameHeaderSize];
      EncodeDockdFrameHeader({kDockdSyncWord, 1, static_cast<uint16_t>(length),
                              sequence_},
                             header);
      // Header and payload go out in one call and so form one packet, without being copied
      // together first. The const_cast is needed because iovec has no const form; writev only
      // reads the data.
      const iovec buffers[2] = {
          {header, sizeof(header)},
          {const_cast<char*>(message_.data()) + offset_, length}};
      if (writev(socket_.get(), buffers, 2) < 0) {
        CHECK(errno == EAGAIN);
        // Nothing has been advanced yet, so the next call builds the same frame again with the
        // same number. The watcher repeats, so one is enough until everything is written.
        if (!write_watcher_) {
          write_watcher_ = base::FileDescriptorWatcher::WatchWritable(
              socket_.get(), base::BindRepeating(&BareWriter::OnWritable,
                                                 base::Unretained(this)));
        }
        return;
      }
      ++sequence_;
      ++unacked_;
      offset_ += length;
      if (offset_ == message_.size()) {
        offset_ = 0;
        --messages_left_;
      }
    }
    // A watcher left in place would keep firing for as long as the socket has room.
    write_watcher_.reset();
    MaybeQuit();
  }

  void OnReadable() {
    char buffer[kDockdMaxFrameSize];
    // Each read takes one packet, and the buffer holds the largest frame. Only the type byte is
    // looked at: other packets are discarded, and acks are counted without regard to their
    // numbers.
    while (read(socket_.get(), buffer, sizeof(buffer)) > 0) {
      if (buffer[2] == static_cast<char>(DockdFrameType::kAck)) --unacked_;
    }
    MaybeQuit();
  }

  void MaybeQuit() {
    // quit_ is empty before the first Run(), when packets may already arrive with both counts at
    // zero, and again once it has been used; testing it covers both cases.
    if (messages_left_ == 0 && unacked_ == 0 && quit_) std::move(quit_).Run();
  }

  base::ScopedFD socket_;
  const std::string message_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> read_watcher_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> write_watcher_;
  int messages_left_ = 0;
  size_t offset_ = 0;
  uint16_t sequence_ = 1;
  int64_t unacked_ = 0;
  base::OnceClosure quit_;
};

void BM_BareWritevBaseline(benchmark::State& state) {
  LinkBench bench;
  dock_proto::DovrelDockResponse chunk;
  chunk.mutable_crash_file()->set_payload(std::string(kMiB, 'c'));
  AsyncResponseIdSource source = CreateAsyncResponseIdSource();
  dock_proto::DockResponse response =
      CreateAsyncDockResponse(source, dock_proto::ASYNC_MORE_PENDING);
  response.mutable_vendor_response()->PackFrom(chunk);
  std::string bytes;
  SerializeDelimited(response, &bytes);
  BareWriter writer(bench.path_, bytes);
  // The router is never started here, so the connection dockd reports is the writer's.
  bench.RunUntil([&] { return bench.dockd_.connected(); });
  double cpu = 0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    writer.Run(kMessages);
    cpu += CpuSeconds() - start;
  }
  ReportRates(state, cpu);
}
BENCHMARK(BM_BareWritevBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// The time-out sweep: 40,000 replies (UUID ids) that dockd read but never
// answered fail when the oldest turns 60 s old. Argument 1: the frame
// numbers wrap half-way through.
constexpr int kPendingReplies = 40000;

BENCHMARK_TIME_GOAL("dock link: a time-out fails 40,000 pending replies",
                    "BM_TimeOutSweep/0/iterations:1/manual_time", 0.2);
BENCHMARK_TIME_GOAL(
    "dock link: a time-out fails 40,000 pending replies (numbers wrapped)",
    "BM_TimeOutSweep/1/iterations:1/manual_time", 0.2);

// Sets up its own link instead of a LinkBench, because it needs mock time and a thread can have
// only one task environment.
void BM_TimeOutSweep(benchmark::State& state) {
  logging::SetLogMessageHandler(&DropLogRecord);
  for (auto _ : state) {
    base::test::TaskEnvironment env{
        base::test::TaskEnvironment::TimeSource::MOCK_TIME,
        base::test::TaskEnvironment::MainThreadType::IO};
    base::ScopedTempDir temp_dir;
    CHECK(temp_dir.CreateUniqueTempDir());
    const base::FilePath path = temp_dir.GetPath().Append("dockd");
    testing::FakeDockd dockd(nullptr);
    CHECK(dockd.Listen(path));
    FakeMetricsLogger metrics;
    DockdConnectorImpl connector(
        base::BindRepeating(&DockdConnectorImpl::ConnectToSocketAt,
                            path.value()));
    // Starts at 65535 - 20000 = 45535, so that with one frame per reply the numbers pass 65535
    // about half-way through the 40,000.
    if (state.range(0))
      connector.set_next_sequence_for_testing(65535 - kPendingReplies / 2);
    MessageRouter router(&connector, &metrics);
    router.Start();
    while (router.protocol_connection_state_for_testing() !=
           ProtocolConnectionState::kConnected) {
      env.RunUntilIdle();
    }
    dockd.set_default_answer(testing::FakeDockd::FrameAnswer::kWithhold);
    int failed = 0;
    for (int i = 0; i < kPendingReplies; ++i) {
      dock_proto::DockRequest request;
      // The index fills both ends of the id, which makes each one distinct: for 1 it is
      // "00000001-0000-4000-8000-000000000001".
      request.set_request_id(
          base::StringPrintf("%08x-0000-4000-8000-%012x", i, i));
      request.set_sequence_number(1);
      dock_proto::DockResponse response =
          CreateDockResponse(request, dock_proto::REQUEST_SUCCESS);
      response.mutable_system_information()->set_product("dock");
      router.SendResponse(
          std::move(response),
          base::BindOnce([](int* failed, const std::string&, uint64_t,
                            bool ok) { *failed += !ok; },
                         &failed));
    }
    while (dockd.withheld().size() < kPendingReplies) env.RunUntilIdle();

    // Measured with the real clock, since the environment's own is mocked. dockd has read every
    // reply by now, so delivery is not part of the time. The mock clock has stood still during the
    // sends, so one step of kSendTimeout makes all of them due.
    const auto start = std::chrono::steady_clock::now();
    env.FastForwardBy(MessageRouter::kSendTimeout);
    const std::chrono::duration<double> sweep =
        std::chrono::steady_clock::now() - start;
    CHECK_EQ(failed, kPendingReplies);
    state.SetIterationTime(sweep.count());
  }
  logging::SetLogMessageHandler(nullptr);
}
// Manual time reports only the sweep and leaves out the set-up of the link and the 40,000 sends.
// The arguments and the single iteration are part of the names that the goals above refer to.
BENCHMARK(BM_TimeOutSweep)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ondrel
