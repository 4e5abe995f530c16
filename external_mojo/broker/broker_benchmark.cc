// Interface binds through the broker (the standalone broker in its own
// process; the service and the binding client here) and ListServices
// round trips with 100 registered services.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "base/files/file_descriptor_watcher_posix.h"
#include "base/message_loop/message_pump.h"
#include "base/task/single_thread_task_executor.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/test/test_util.h"
#include "mojo/core/embedder/embedder.h"

extern char** environ;

namespace ondrel {
namespace {

// A broker process and a connector to it, for one benchmark.
class BrokerFixture {
 public:
  BrokerFixture() {
    char dir[] = "/tmp/broker_bench_XXXXXX";
    CHECK(mkdtemp(dir));
    dir_ = dir;
    path_ = dir_ + "/broker";
    std::string path_switch = "--quillo-mojo-broker-path=" + path_;
    char* argv[] = {const_cast<char*>(MOJO_BROKER_PROGRAM),
                    path_switch.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null",
                                     O_WRONLY, 0);
    CHECK_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ),
             0);
    posix_spawn_file_actions_destroy(&actions);
    connector_ = test::ConnectTo(path_);
    test::ListServices(connector_.get());  // Connected.
  }
  ~BrokerFixture() {
    connector_.reset();
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  ExternalConnector* connector() { return connector_.get(); }

 private:
  base::SingleThreadTaskExecutor executor_{base::MessagePumpType::IO};
  base::FileDescriptorWatcher watcher_{executor_.task_runner()};
  std::string dir_;
  std::string path_;
  pid_t pid_ = -1;
  std::unique_ptr<ExternalConnector> connector_;
};

void BM_BindThroughBroker(benchmark::State& state) {
  mojo::core::Init();
  BrokerFixture fixture;
  test::RecordingService service;
  fixture.connector()->RegisterService("bench", &service);
  constexpr int kBinds = 1000;
  for (auto _ : state) {
    service.binds.clear();
    service.pipes.clear();
    for (int i = 0; i < kBinds; ++i) {
      mojo::MessagePipe pipe;
      fixture.connector()->BindInterface("bench", "bench.Interface",
                                         std::move(pipe.handle0), false);
    }
    service.WaitForBinds(kBinds);
  }
  state.SetItemsProcessed(state.iterations() * kBinds);
}
BENCHMARK(BM_BindThroughBroker)->Unit(benchmark::kMillisecond);

void BM_ListHundredServices(benchmark::State& state) {
  mojo::core::Init();
  BrokerFixture fixture;
  auto services = std::make_unique<test::RecordingService[]>(100);
  for (int i = 0; i < 100; ++i) {
    fixture.connector()->RegisterService("service" + std::to_string(i),
                                         &services[i]);
  }
  for (auto _ : state) {
    auto listed = test::ListServices(fixture.connector());
    CHECK_EQ(listed.size(), 100u);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ListHundredServices)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ondrel
