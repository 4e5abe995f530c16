// A stand-in receiver process for benchmarks and by-hand runs: registers a
// counting MetricsReceiver as the service "usb_dock" with the broker and
// serves it until killed.
#include <cstdio>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/files/file_descriptor_watcher_posix.h"
#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/standalone/start_up.h"
#include "external_mojo/test/test_util.h"
#include "iot_services/metrics/fake_metrics_receiver_service.h"
#include "mojo/core/embedder/embedder.h"

int main(int argc, char** argv) {
  // Comes first so that it is destroyed last and runs the exit callbacks of everything created
  // after it.
  base::AtExitManager at_exit;
  ondrel::InitializeProcess(argc, argv);
  if (base::CommandLine::ForCurrentProcess()->HasSwitch("help")) {
    printf(
        "Usage: %s [--quillo-mojo-broker-path=PATH]\n"
        "Registers a metrics receiver that only counts what it gets as the\n"
        "service \"usb_dock\" with the broker at PATH (default %s) and\n"
        "serves it until killed.\n",
        argv[0], ondrel::kDefaultBrokerPath);
    return 0;
  }
  // The IO pump lets this thread watch file descriptors, which the watcher below does through the
  // executor's task runner. Mojo must be initialised before the first pipe is made, so before
  // ConnectTo.
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  base::FileDescriptorWatcher watcher(executor.task_runner());
  mojo::core::Init();
  // Declared before the connector, which is given a plain pointer to it, so that it outlives the
  // connector.
  ondrel::FakeMetricsReceiverService service;
  service.set_count_only(true);
  std::unique_ptr<ondrel::ExternalConnector> connector =
      ondrel::test::ConnectTo(ondrel::GetBrokerPath());
  connector->RegisterService("usb_dock", &service);
  // Nothing holds a quit closure for this temporary loop, so it runs until the process is killed.
  base::RunLoop().Run();
  return 0;
}
