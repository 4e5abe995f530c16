// The daemon's start-up ("--help" prints the usage and nothing else is
// done): process set-up, the main thread's I/O loop, mojo,
// the thread pool, and the broker connector (or the broker itself with
// "in-process-broker"), then the hosted program until SIGTERM or SIGINT.
// Then the hosted program is taken down in its own order, the writes its
// teardown posted (such as the preference file with the metrics' clean-exit
// mark) run, and the connector and the broker go last. A second signal
// ends the process at once.
#include "external_mojo/standalone/daemon_main.h"

#include <iostream>
#include <memory>
#include <utility>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/files/file_descriptor_watcher_posix.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/message_loop/message_pump.h"
#include "base/posix/termination_signal_watcher.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "base/threading/sequence_bound.h"
#include "base/threading/thread.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/standalone/start_up.h"
#include "iot_services/common/switch_value.h"
#include "mojo/core/embedder/embedder.h"
#include "mojo/core/embedder/scoped_ipc_support.h"

namespace ondrel {
namespace {

// The start-up code's own switches, after the hosted program's usage.
constexpr char kStartUpUsage[] = R"(
Broker:
  --in-process-broker                host the mojo broker in this process
                                     (default: connect to the one outside,
                                     retrying until it answers)
  --quillo-mojo-broker-path=PATH     the broker's socket
                                     (default /tmp/quillo_mojo_broker)

Logging and features:
  --v=N                              verbose logging up to level N
  --vmodule=PATTERN=N,...            verbose logging per source file
  --enable-features=NAME,...         features turned on
  --disable-features=NAME,...        features turned off
  --defer-feature-list               no feature list from the two above
                                     (every feature keeps its default)
  --help                             this text; nothing else is done
)";

}  // namespace

int DaemonMain(int argc, char** argv) {
  // Before anything else: "--help" only prints.
  if (base::CommandLine(argc, argv).HasSwitch("help")) {
    std::cout << HostedProgramUsage() << kStartUpUsage;
    return 0;
  }

  base::AtExitManager at_exit;
  InitializeProcess(argc, argv);

  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  base::FileDescriptorWatcher watcher(executor.task_runner());
  base::RunLoop run_loop;
  base::TerminationSignalWatcher termination(base::BindOnce(
      [](base::RepeatingClosure quit, int signal) {
        LOG(INFO) << "Received signal " << signal << ", shutting down.";
        quit.Run();
      },
      run_loop.QuitClosure()));

  mojo::core::Init();
  mojo::core::ScopedIPCSupport ipc_support(
      executor.task_runner(),
      mojo::core::ScopedIPCSupport::ShutdownPolicy::FAST);

  base::ThreadPoolInstance::CreateAndStartWithDefaultParams(
      "StandaloneService");

  base::Thread broker_thread("external_mojo");
  base::SequenceBound<ExternalMojoBroker> broker;
  ProcessState state;

  if (GetSwitchValueBoolean("in-process-broker", false)) {
    broker_thread.StartWithOptions(
        base::Thread::Options(base::MessagePumpType::IO, 0));
    broker = base::SequenceBound<ExternalMojoBroker>(
        broker_thread.task_runner(), GetBrokerPath());
    mojo::PendingRemote<external_mojo::mojom::ExternalConnector> remote;
    broker.AsyncCall(&ExternalMojoBroker::BindConnector)
        .WithArgs(remote.InitWithNewPipeAndPassReceiver());
    OnConnected(&state, ExternalConnector::Create(std::move(remote)));
  } else {
    ExternalConnector::Connect(
        GetBrokerPath(), base::BindOnce(&OnConnected, base::Unretained(&state)));
  }

  run_loop.Run();

  state.process.reset();
  base::RunLoop().RunUntilIdle();
  state.connector.reset();
  broker.Reset();
  broker_thread.Stop();
  base::ThreadPoolInstance::Get()->Shutdown();
  LOG(INFO) << "Shut down.";
  return 0;
}

}  // namespace ondrel
