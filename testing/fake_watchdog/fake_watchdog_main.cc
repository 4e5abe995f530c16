// fake_watchdog: plays the device's watchdog daemon for end-to-end runs.
//
//   fake_watchdog --socket=PATH [--script=reply,silent,close,reply:TEXT,hold]
//
// Prints each command it receives on its own line ("command: <text>") and
// runs until SIGINT or SIGTERM. Without a script every command gets "OK".

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <string_view>

#include "testing/fake_watchdog/fake_watchdog.h"

namespace {

constexpr char kUsage[] =
    "usage: fake_watchdog --socket=PATH "
    "[--script=reply,silent,close,reply:TEXT,hold]\n"
    "Listens on PATH as the device's watchdog daemon, prints each command\n"
    "it receives and answers as scripted (default: \"OK\" to every one)\n"
    "until SIGINT or SIGTERM.\n";

int Refuse(const char* problem, const char* what) {
  fprintf(stderr, "fake_watchdog: %s %s\n%s", problem, what, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string socket_path;
  std::string script;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help") {
      fputs(kUsage, stdout);
      return 0;
    }
    if (arg.starts_with("--socket=")) {
      socket_path = arg.substr(9);
    } else if (arg.starts_with("--script=")) {
      script = arg.substr(9);
    } else {
      return Refuse("unknown argument", argv[i]);
    }
  }
  auto steps = testing_watchdog::ParseScript(script);
  if (!steps) return Refuse("bad script", script.c_str());
  if (socket_path.empty()) return Refuse("missing", "--socket=PATH");

  // Signals are taken synchronously below, on this thread only.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  testing_watchdog::FakeWatchdog watchdog(socket_path);
  watchdog.SetScript(*steps);
  watchdog.SetCommandObserver([](const std::string& command) {
    // The command without its terminating NUL.
    printf("command: %.*s\n",
           static_cast<int>(strnlen(command.data(), command.size())),
           command.data());
    fflush(stdout);
  });
  if (!watchdog.Start()) {
    fprintf(stderr, "fake_watchdog: cannot listen on %s: %s\n",
            socket_path.c_str(), strerror(errno));
    return 1;
  }
  printf("listening: %s\n", socket_path.c_str());
  fflush(stdout);
  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  return 0;
}
