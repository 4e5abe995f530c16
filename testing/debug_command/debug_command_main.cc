// The device's debug-command tool: binds a service's debug-command
// responder through the broker, runs one command and prints its output.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/files/file_descriptor_watcher_posix.h"
#include "base/message_loop/message_pump.h"
#include "base/task/single_thread_task_executor.h"
#include "external_mojo/standalone/start_up.h"
#include "mojo/core/embedder/embedder.h"
#include "testing/debug_command/debug_command_client.h"

namespace {

void PrintUsage(FILE* out) {
  fprintf(out,
          "Usage: debug_command [--quillo-mojo-broker-path=PATH] SERVICE "
          "[WORDS...]\n"
          "Runs the debug command WORDS on the service registered as SERVICE\n"
          "at the broker PATH (default %s) and prints its output. Without\n"
          "WORDS, prints the service's usage text. Exits 0 when the command\n"
          "finished, 1 when it failed, timed out or could not be reached.\n",
          ondrel::kDefaultBrokerPath);
}

}  // namespace

// The AtExitManager is declared first and so destroyed last, after the executor and the watcher.
int main(int argc, char** argv) {
  base::AtExitManager at_exit;
  ondrel::InitializeProcess(argc, argv);
  const base::CommandLine* command_line =
      base::CommandLine::ForCurrentProcess();
  std::vector<std::string> args = command_line->GetArgs();
  // Checked before FindUnknownSwitch, whose list of known switches does not contain "help".
  if (command_line->HasSwitch("help")) {
    PrintUsage(stdout);
    return 0;
  }
  std::optional<std::string> unexpected =
      ondrel::FindUnknownSwitch({"quillo-mojo-broker-path"});
  if (unexpected || args.empty()) {
    if (unexpected)
      fprintf(stderr, "debug_command: unknown argument %s\n",
              unexpected->c_str());
    PrintUsage(stderr);
    // An unknown switch takes precedence: with neither a valid switch nor a service the exit code
    // is 2, with only the service missing it is 1.
    return unexpected ? 2 : 1;
  }
  // Mojo's IPC watches file descriptors on this thread, which takes an IO pump and a watcher. Both
  // must outlive RunDebugCommand, whose run loop uses them.
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  base::FileDescriptorWatcher watcher(executor.task_runner());
  mojo::core::Init();
  // Copied out before the erase shifts the elements. What stays in |args| is the command; if
  // nothing stays, the client asks for the usage text.
  std::string service = args[0];
  args.erase(args.begin());
  return ondrel::RunDebugCommand(ondrel::GetBrokerPath(), service, args, stdout,
                                 stderr);
}
