// The device's standalone broker, for runs where the daemon does not host
// it: serves the broker socket until killed.
#include <cstdio>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/files/file_descriptor_watcher_posix.h"
#include "base/logging.h"
#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/standalone/start_up.h"
#include "mojo/core/embedder/embedder.h"

int main(int argc, char** argv) {
  base::AtExitManager at_exit;
  ondrel::InitializeProcess(argc, argv);
  if (base::CommandLine::ForCurrentProcess()->HasSwitch("help")) {
    printf(
        "Usage: %s [--quillo-mojo-broker-path=PATH]\n"
        "Serves the mojo broker on the unix socket PATH (default %s) until\n"
        "killed. Services register there by name; clients bind their\n"
        "interfaces by name.\n",
        argv[0], ondrel::kDefaultBrokerPath);
    return 0;
  }
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  base::FileDescriptorWatcher watcher(executor.task_runner());
  mojo::core::Init();
  ondrel::ExternalMojoBroker broker(ondrel::GetBrokerPath());
  if (!broker.is_listening()) {
    LOG(ERROR) << "The broker socket could not be set up";
    return 1;
  }
  base::RunLoop().Run();
  return 0;
}
