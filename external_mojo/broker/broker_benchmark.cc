// Interface binds through the broker (the standalone broker in its own
// process; the service and the binding client here) and ListServices
// round trips with 100 registered services.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/check.h"
#include "base/files/file_descriptor_watcher_posix.h"
#include "base/message_loop/message_pump.h"
#include "base/task/single_thread_task_executor.h"
#include "base/test/scoped_temp_dir.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/test/child_process.h"
#include "external_mojo/test/test_util.h"
#include "mojo/core/embedder/embedder.h"

namespace ondrel {
namespace {

// A broker process and a connector to it, for one benchmark.
class BrokerFixture {
 public:
  BrokerFixture() {
    CHECK(temp_dir_.CreateUniqueTempDir());
    path_ = temp_dir_.GetPath().value() + "/broker";
    broker_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{
        MOJO_BROKER_PROGRAM, "--quillo-mojo-broker-path=" + path_});
    connector_ = test::ConnectTo(path_);
    test::ListServices(connector_.get());  // Connected.
  }
  ExternalConnector* connector() { return connector_.get(); }
  // A connection of its own (a process of its own, as the broker sees it).
  std::unique_ptr<ExternalConnector> NewConnection() {
    return test::ConnectTo(path_);
  }

 private:
  base::SingleThreadTaskExecutor executor_{base::MessagePumpType::IO};
  base::FileDescriptorWatcher watcher_{executor_.task_runner()};
  // Torn down in reverse: the connector, the broker, then its directory.
  base::ScopedTempDir temp_dir_;
  std::string path_;
  std::unique_ptr<test::ChildProcess> broker_;
  std::unique_ptr<ExternalConnector> connector_;
};

void BM_BindThroughBroker(benchmark::State& state) {
  mojo::core::Init();
  BrokerFixture fixture;
  test::RecordingService service;
  fixture.connector()->RegisterService("bench", &service);
  constexpr int kBinds = 1000;
  // Sent in rounds that the service takes before the next: the broker
  // refuses a client's binds once more than its socket holds and a few
  // dozen more wait unread.
  constexpr int kRound = 100;
  for (auto _ : state) {
    service.binds.clear();
    service.pipes.clear();
    for (int sent = 0; sent < kBinds; sent += kRound) {
      for (int i = 0; i < kRound; ++i) {
        mojo::MessagePipe pipe;
        fixture.connector()->BindInterface("bench", "bench.Interface",
                                           std::move(pipe.handle0), false);
      }
      service.WaitForBinds(sent + kRound);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBinds);
}
BENCHMARK(BM_BindThroughBroker)->Unit(benchmark::kMillisecond);

void BM_ListHundredServices(benchmark::State& state) {
  mojo::core::Init();
  BrokerFixture fixture;
  // Over four connections: one registers 32 services at most.
  std::vector<std::unique_ptr<ExternalConnector>> clients;
  for (int i = 0; i < 4; ++i) clients.push_back(fixture.NewConnection());
  auto services = std::make_unique<test::RecordingService[]>(100);
  for (int i = 0; i < 100; ++i) {
    clients[i % 4]->RegisterService("service" + std::to_string(i),
                                    &services[i]);
  }
  for (const auto& client : clients) test::ListServices(client.get());
  for (auto _ : state) {
    auto listed = test::ListServices(fixture.connector());
    CHECK_EQ(listed.size(), 100u);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListHundredServices)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ondrel
