// fake_power_peers: plays the device's battery service ("battery"), chime
// battery service ("chime_battery") and connectivity manager
// ("VDSM::SetupService") on a mojo broker, for end-to-end runs.
//
//   fake_power_peers [--quillo-mojo-broker-path=PATH]
//
// Takes commands on standard input, one a line (--help lists them), and
// answers each with one line on standard output; runs until standard input
// ends or it is killed.

#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "base/at_exit.h"
#include "base/command_line.h"
#include "base/files/file_descriptor_watcher_posix.h"
#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/task/single_thread_task_executor.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/standalone/start_up.h"
#include "external_mojo/test/test_util.h"
#include "mojo/core/embedder/embedder.h"
#include "testing/power_peers/power_peers_console.h"

namespace {

// Reads standard input and runs every whole line it gets.
class StdinReader {
 public:
  StdinReader(ondrel::PowerPeersConsole* console, base::OnceClosure on_end)
      : console_(console), on_end_(std::move(on_end)) {
    controller_ = base::FileDescriptorWatcher::WatchReadable(
        STDIN_FILENO,
        base::BindRepeating(&StdinReader::OnReadable, base::Unretained(this)));
  }

 private:
  void OnReadable() {
    char buffer[4096];
    const ssize_t count = read(STDIN_FILENO, buffer, sizeof(buffer));
    if (count <= 0) {
      controller_.reset();
      std::move(on_end_).Run();
      return;
    }
    pending_.append(buffer, static_cast<size_t>(count));
    size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      printf("%s\n", console_->Run(line).c_str());
      fflush(stdout);
    }
    // A line that never ends is not kept for ever.
    if (pending_.size() > sizeof(buffer)) pending_.clear();
  }

  ondrel::PowerPeersConsole* const console_;
  base::OnceClosure on_end_;
  std::string pending_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> controller_;
};

}  // namespace

int main(int argc, char** argv) {
  base::AtExitManager at_exit;
  ondrel::InitializeProcess(argc, argv);
  if (base::CommandLine::ForCurrentProcess()->HasSwitch("help")) {
    printf(
        "Usage: %s [--quillo-mojo-broker-path=PATH]\n"
        "Registers stand-ins of the battery service (\"battery\"), the chime\n"
        "battery service (\"chime_battery\") and the connectivity manager\n"
        "(\"VDSM::SetupService\") with the broker at PATH (default %s), then\n"
        "runs commands from standard input until it ends.\n\n%s",
        argv[0], ondrel::kDefaultBrokerPath, ondrel::PowerPeersConsole::kUsage);
    return 0;
  }
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  base::FileDescriptorWatcher watcher(executor.task_runner());
  mojo::core::Init();
  std::unique_ptr<ondrel::ExternalConnector> connector =
      ondrel::test::ConnectTo(ondrel::GetBrokerPath());
  ondrel::FakeBatteryService battery(connector.get());
  ondrel::FakeChimeBatteryService chime(connector.get());
  ondrel::FakeConnectivityManager manager(connector.get());
  ondrel::PowerPeersConsole console(&battery, &chime, &manager);
  // Every bind and registration is shown as the new state.
  const auto show_state = base::BindRepeating(
      [](ondrel::PowerPeersConsole* console) {
        printf("%s\n", console->State().c_str());
        fflush(stdout);
      },
      &console);
  battery.set_on_event(show_state);
  chime.set_on_event(show_state);
  manager.set_on_event(show_state);

  base::RunLoop loop;
  StdinReader reader(&console, loop.QuitClosure());
  printf("ready\n");
  fflush(stdout);
  loop.Run();
  return 0;
}
