// fake_dockd: a stand-in dockd with a scripted tablet behind it, for runs
// of the dock daemon on a machine without the USB link.

#include <stdio.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/strings/string_util.h"
#include "base/task/single_thread_task_executor.h"
#include "testing/dockd/fake_dockd.h"
#include "testing/dockd/fake_dockd_script.h"
#include "testing/dockd/fake_tablet.h"
#include "testing/dockd/transcript.h"

namespace {

// Used when --socket is absent, and printed in the help text.
constexpr char kDefaultSocket[] = "/tmp/fake_dockd.sock";
// A switch missing from this list ends the program with status 2, so a new one must be added here
// as well as in main() and the help text.
constexpr std::string_view kKnownSwitches[] = {
    "socket", "script", "transcript", "stay", "no-link-up", "default-answer",
    "help"};

// Goes to stdout when asked for and to stderr after a wrong argument. The format has two %s,
// filled in order by the default socket and the request kinds; any other percent sign added to the
// text must be doubled.
void PrintHelp(FILE* out) {
  fprintf(
      out,
      "Usage: fake_dockd [--socket=PATH] [--script=FILE] [options]\n"
      "\n"
      "Listens on a SOCK_SEQPACKET unix socket as dockd does, acknowledges\n"
      "each data frame from the dock and plays the tablet behind it. Every\n"
      "frame and message goes to the transcript.\n"
      "\n"
      "Options:\n"
      "  --socket=PATH          socket to listen on (default %s)\n"
      "  --transcript=FILE      write the transcript there (default stdout)\n"
      "  --script=FILE          run these steps, then exit: 0 when all\n"
      "                         passed, 1 when one failed\n"
      "  --stay                 keep running after the script\n"
      "  --no-link-up           do not announce link up when the dock "
      "connects\n"
      "  --default-answer=ack|nack|withhold\n"
      "                         how to answer the dock's frames (default ack)\n"
      "  --help                 this text\n"
      "\n"
      "Script steps, one per line ('#' starts a comment):\n"
      "  wait MS                    pause\n"
      "  limit MS                   time limit of the waits that follow\n"
      "  await-connection [MS]      until a dock is connected\n"
      "  await-disconnection [MS]   until the dock's connection ended\n"
      "  await-responses N [MS]     until the tablet holds N responses\n"
      "  link up|down|resumed|N     send LinkStatus\n"
      "  request ID SEQ KIND        send a DockRequest ('-' = empty id)\n"
      "  status ID SEQ SECONDS      status: user last active SECONDS ago\n"
      "  authenticate ID SEQ NONCE  authentication; the answer's signature\n"
      "                             is checked against the dock's certificate\n"
      "  set-time ID SEQ SECONDS [ZONE]   set the dock's clock and zone\n"
      "  configure ID SEQ SETTING VALUE   opted_in|setup_completed "
      "true|false,\n"
      "                             or vrd_id TEXT\n"
      "  feedback ID SEQ UUID       ask for a feedback report\n"
      "  ota-push ID SEQ FILE CHUNK [foreground] [fdr] [no-sha1|wrong-sha1]\n"
      "           [unfinished]      FILE as an OTA image in CHUNK-byte chunks\n"
      "                             (unfinished: all but the last)\n"
      "  dcs-push ID SEQ FILE CHUNK FILE as a configuration push\n"
      "  acknowledge-metrics on|off answer each metrics log with success\n"
      "  expect-reply ID SEQ TYPE [TEXT]  the reply to (ID, SEQ) has TYPE\n"
      "                             and TEXT in its description\n"
      "  expect-event CASE [TEXT]   a message the dock started itself\n"
      "  expect-event-any CASE [TEXT]   the same, in any order\n"
      "  expect-crash-file NAME FILE  a crash-report file NAME came whole\n"
      "                             and holds what FILE holds\n"
      "  stream HEX                 raw stream bytes as data frames\n"
      "  packet HEX                 one raw packet (malformed input)\n"
      "  answer SEQ ack|nack|withhold   how to answer the dock's frame SEQ\n"
      "  default-answer ack|nack|withhold\n"
      "  release SEQ|all ack|nack   send a withheld answer (or every one)\n"
      "  drop                       close the dock's connection\n"
      "  dockd-restart MS           go away, listen again after MS\n"
      "  expect-no-problems         fail if the tablet found a fault\n"
      "  quit                       stop the script here\n"
      "\n"
      "Request kinds: %s\n",
      kDefaultSocket,
      base::JoinString(ondrel::testing::RequestKinds(), ", ").c_str());
}

}  // namespace

// Sets everything up first, then lets the run loop do the work. The status is 0 for help or a
// script that passed, 1 for a script that failed, and 2 when an argument, a file or the socket
// stops the program before the loop starts.
int main(int argc, char** argv) {
  base::CommandLine::Init(argc, argv);
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  // Looked at before the check for unknown switches, so --help together with a misspelt switch
  // still prints the help and returns 0.
  if (command_line.HasSwitch("help")) {
    PrintHelp(stdout);
    return 0;
  }
  if (std::optional<std::string> unexpected =
          command_line.FindUnexpected(kKnownSwitches, /*allow_args=*/false)) {
    fprintf(stderr, "fake_dockd: unknown argument %s\n\n", unexpected->c_str());
    PrintHelp(stderr);
    return 2;
  }

  FILE* transcript_file = stdout;
  if (command_line.HasSwitch("transcript")) {
    const std::string path = command_line.GetSwitchValueNative("transcript");
    // Mode "w" empties an existing file, so each run starts a new transcript.
    transcript_file = fopen(path.c_str(), "w");
    if (!transcript_file) {
      fprintf(stderr, "fake_dockd: cannot write %s\n", path.c_str());
      return 2;
    }
  }

  // The descriptor watchers in FakeDockd need an IO message pump on this thread, so the executor
  // must exist before Listen(). Being declared first, it is also destroyed after the objects that
  // use it.
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  // |dockd|, |tablet| and |script| are given pointers to the objects declared before them. Locals
  // are destroyed in reverse order, so each of these objects outlives its users; keep the order
  // when adding one.
  ondrel::testing::Transcript transcript(transcript_file);
  transcript.set_keep_lines(false);
  ondrel::testing::FakeDockd dockd(&transcript);
  ondrel::testing::FakeTablet tablet(&dockd, &transcript);
  tablet.set_keep_responses(false);
  // Has to be set before a dock can connect, as FakeDockd reads it on accepting the connection. No
  // connection is accepted until the loop runs.
  dockd.set_link_up_on_connect(!command_line.HasSwitch("no-link-up"));

  // An absent switch gives an empty string, which like "ack" leaves FakeDockd's default in place.
  // Anything else, such as "nak", is an error rather than a silent Ack.
  const std::string answer = command_line.GetSwitchValueASCII("default-answer");
  if (answer == "nack") {
    dockd.set_default_answer(ondrel::testing::FakeDockd::FrameAnswer::kNack);
  } else if (answer == "withhold") {
    dockd.set_default_answer(
        ondrel::testing::FakeDockd::FrameAnswer::kWithhold);
  } else if (!answer.empty() && answer != "ack") {
    fprintf(stderr, "fake_dockd: unknown --default-answer %s\n",
            answer.c_str());
    return 2;
  }

  ondrel::testing::FakeDockdScript script(&dockd, &tablet, &transcript);
  const bool has_script = command_line.HasSwitch("script");
  // The script is read and parsed before the socket is opened. A mistake in it therefore ends the
  // program without replacing a file at the socket path, and no dock ever connects to a run that
  // cannot go on.
  if (has_script) {
    std::string text;
    const base::FilePath path = command_line.GetSwitchValuePath("script");
    if (!base::ReadFileToString(path, &text)) {
      fprintf(stderr, "fake_dockd: cannot read %s\n", path.value().c_str());
      return 2;
    }
    std::string error;
    if (!script.Load(text, &error)) {
      fprintf(stderr, "fake_dockd: %s: %s\n", path.value().c_str(),
              error.c_str());
      return 2;
    }
  }

  base::FilePath socket_path(kDefaultSocket);
  if (command_line.HasSwitch("socket"))
    socket_path = command_line.GetSwitchValuePath("socket");
  // Listen() logs the reason itself, so nothing more is printed here.
  if (!dockd.Listen(socket_path)) return 2;

  base::RunLoop run_loop;
  // Stays 0 when there is no script. In that case nothing in main() quits the loop, and the
  // program serves docks until it is ended from outside.
  int exit_code = 0;
  if (has_script) {
    const bool stay = command_line.HasSwitch("stay");
    // The callback holds plain pointers to |exit_code| and |run_loop|, which is enough because
    // both live in main() until after the loop. Should the script end before Run() below is
    // reached, the early Quit() makes Run() return at once.
    script.Run(base::BindOnce(
        [](int* exit_code, bool stay, base::RunLoop* loop, bool success) {
          *exit_code = success ? 0 : 1;
          if (!stay) loop->Quit();
        },
        &exit_code, stay, &run_loop));
  }
  // With --stay the script's result is stored but the loop goes on, so the dock can still be
  // served after the last step.
  run_loop.Run();
  // Closing writes out what is still buffered. It waits until the loop has ended, when no more
  // callbacks add lines; stdout is left to the normal exit.
  if (transcript_file != stdout) fclose(transcript_file);
  return exit_code;
}
