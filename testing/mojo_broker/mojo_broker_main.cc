// The device's standalone broker, for runs where the daemon does not host
// it: serves the broker socket until killed.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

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

namespace {

void PrintUsage(FILE* out) {
  fprintf(out,
          "Usage: mojo_broker [--quillo-mojo-broker-path=PATH]\n"
          "Serves the mojo broker on the unix socket PATH (default %s) until\n"
          "killed. Services register there by name; clients bind their\n"
          "interfaces by name.\n",
          ondrel::kDefaultBrokerPath);
}

}  // namespace

int main(int argc, char** argv) {
  // Declared first so that it is destroyed last, after the objects below that may have registered
  // exit callbacks.
  base::AtExitManager at_exit;
  ondrel::InitializeProcess(argc, argv);
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  if (command_line.HasSwitch("help")) {
    PrintUsage(stdout);
    return 0;
  }
  // Only the first problem is named, and an unknown switch comes before a stray argument. Usage
  // errors exit with 2, a socket failure with 1.
  std::optional<std::string> unexpected =
      ondrel::FindUnknownSwitch({"quillo-mojo-broker-path"});
  if (!unexpected && !command_line.GetArgs().empty())
    unexpected = command_line.GetArgs().front();
  if (unexpected) {
    fprintf(stderr, "mojo_broker: unknown argument %s\n", unexpected->c_str());
    PrintUsage(stderr);
    return 2;
  }
  // The IO pump can wait on file descriptors, which the watcher relies on. Both are set up before
  // the broker and, as locals, outlive it.
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  base::FileDescriptorWatcher watcher(executor.task_runner());
  mojo::core::Init();
  ondrel::ExternalMojoBroker broker(ondrel::GetBrokerPath());
  if (!broker.is_listening()) {
    LOG(ERROR) << "The broker socket could not be set up";
    return 1;
  }
  // No quit closure is kept here, so the loop serves until the process is killed.
  base::RunLoop().Run();
  return 0;
}
