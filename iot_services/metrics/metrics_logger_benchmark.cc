// Events recorded through a MetricsLogger to a receiver in another process
// (bound through the standalone broker, also its own process), beside the
// same events sent as raw MetricsReceiver messages on one pipe to the same
// receiver. Each iteration sends a batch and waits for a Flush reply, so
// every event has been delivered when the clock stops. Events per second
// are by wall time; the CPU time shown is the recording thread's.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/check.h"
#include "base/files/file_descriptor_watcher_posix.h"
#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/test/child_process.h"
#include "external_mojo/test/test_util.h"
#include "iot_services/metrics/metrics_logger.h"
#include "mojo/core/embedder/embedder.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "service_base/system_properties.h"

namespace ondrel {
namespace {

namespace metrics_mojom = ::ondrel::iot::metrics::mojom;

constexpr int kBatch = 1000;
constexpr int kIterations = 200;

// The broker and receiver processes, and a connector to the broker.
class ReceiverFixture {
 public:
  ReceiverFixture() {
    CHECK(temp_dir_.CreateUniqueTempDir());
    properties_dir_ = std::make_unique<base::ScopedEnvironmentVariableOverride>(
        "PROPERTY_STANDIN_DIR", temp_dir_.GetPath().value() + "/properties");
    const std::string path = temp_dir_.GetPath().value() + "/broker";
    broker_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{
        MOJO_BROKER_PROGRAM, "--quillo-mojo-broker-path=" + path});
    receiver_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{
        METRICS_RECEIVER_HOST_PROGRAM, "--quillo-mojo-broker-path=" + path});
    connector_ = test::ConnectTo(path);
    // The receiver has registered once a Flush on a bound pipe returns.
    mojo::Remote<metrics_mojom::MetricsReceiver> probe;
    connector_->BindInterface("usb_dock", probe.BindNewPipeAndPassReceiver());
    Flush(probe);
  }

  ExternalConnector* connector() { return connector_.get(); }

  static void Flush(mojo::Remote<metrics_mojom::MetricsReceiver>& remote) {
    base::RunLoop loop;
    remote->Flush(loop.QuitClosure());
    loop.Run();
  }

 private:
  base::SingleThreadTaskExecutor executor_{base::MessagePumpType::IO};
  base::FileDescriptorWatcher watcher_{executor_.task_runner()};
  base::ScopedTempDir temp_dir_;
  std::unique_ptr<base::ScopedEnvironmentVariableOverride> properties_dir_;
  std::unique_ptr<test::ChildProcess> broker_;
  std::unique_ptr<test::ChildProcess> receiver_;
  std::unique_ptr<ExternalConnector> connector_;
};

// Enough names that the rate filter (50 calls of a name per window) lets
// every event of a run through (200 x 1000 events over 4096 names: at most
// 49 each), as it does for a device's normal traffic.
constexpr size_t kNames = 4096;
std::vector<std::string> EventNames(size_t count) {
  std::vector<std::string> names;
  names.reserve(count);
  for (size_t i = 0; i < count; ++i)
    names.push_back("Quillo.Bench.Event." + std::to_string(i));
  return names;
}

void BM_RawMessagesOnOnePipe(benchmark::State& state) {
  mojo::core::Init();
  ReceiverFixture fixture;
  mojo::Remote<metrics_mojom::MetricsReceiver> remote;
  fixture.connector()->BindInterface("usb_dock",
                                     remote.BindNewPipeAndPassReceiver());
  const std::vector<std::string> names = EventNames(kNames);
  size_t next = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i)
      remote->PostEventWithValue(names[next++ % names.size()], i);
    ReceiverFixture::Flush(remote);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RawMessagesOnOnePipe)
    ->Iterations(kIterations)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_ThroughTheLogger(benchmark::State& state) {
  mojo::core::Init();
  ReceiverFixture fixture;
  MetricsLogger logger(fixture.connector(), MetricsBackend::kOffline,
                       /*flush_on_destroy=*/false);
  const std::vector<std::string> names = EventNames(kNames);
  size_t next = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i)
      logger.RecordEventWithValue(names[next++ % names.size()], i);
    base::RunLoop loop;
    logger.FlushForTesting(loop.QuitClosure());
    loop.Run();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ThroughTheLogger)
    ->Iterations(kIterations)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ondrel
