// Entry point of the daemon: process set-up, the main thread's I/O loop,
// mojo, the thread pool, and the broker connector (or the broker itself
// with "in-process-broker"), then the hosted program for ever.
#include <memory>
#include <utility>

#include "base/at_exit.h"
#include "base/files/file_descriptor_watcher_posix.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/message_loop/message_pump.h"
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

int main(int argc, char** argv) {
  base::AtExitManager at_exit;
  ondrel::InitializeProcess(argc, argv);

  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  base::FileDescriptorWatcher watcher(executor.task_runner());
  base::RunLoop run_loop;

  mojo::core::Init();
  mojo::core::ScopedIPCSupport ipc_support(
      executor.task_runner(),
      mojo::core::ScopedIPCSupport::ShutdownPolicy::FAST);

  base::ThreadPoolInstance::CreateAndStartWithDefaultParams(
      "StandaloneService");

  base::Thread broker_thread("external_mojo");
  base::SequenceBound<ondrel::ExternalMojoBroker> broker;
  ondrel::ProcessState state;

  if (ondrel::GetSwitchValueBoolean("in-process-broker", false)) {
    broker_thread.StartWithOptions(
        base::Thread::Options(base::MessagePumpType::IO, 0));
    broker = base::SequenceBound<ondrel::ExternalMojoBroker>(
        broker_thread.task_runner(), ondrel::GetBrokerPath());
    mojo::PendingRemote<ondrel::external_mojo::mojom::ExternalConnector> remote;
    broker.AsyncCall(&ondrel::ExternalMojoBroker::BindConnector)
        .WithArgs(remote.InitWithNewPipeAndPassReceiver());
    ondrel::OnConnected(&state,
                        ondrel::ExternalConnector::Create(std::move(remote)));
  } else {
    ondrel::ExternalConnector::Connect(
        ondrel::GetBrokerPath(),
        base::BindOnce(&ondrel::OnConnected, base::Unretained(&state)));
  }

  run_loop.Run();
  return 0;
}
