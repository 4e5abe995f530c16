// dock_session: plays one complete dock session against a real dockhost in
// a private sandbox (see sandbox.h) and says whether it went as scripted.
// The tablet and dockd are played in this process; dockhost and the
// device's stand-ins run as programs. A readable transcript goes to
// standard output; the full one (every frame) and every program's log stay
// in the session directory.
//
// Exit status: 0 the session went as scripted, 1 it did not, 2 bad usage
// or set-up, 77 this machine cannot make the sandbox (not root, or no
// namespaces): the session was not run.

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include "base/command_line.h"
#include "base/files/file_enumerator.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/task/single_thread_task_executor.h"
#include "base/time/time.h"
#include "testing/dock_session/device_seed.h"
#include "testing/dock_session/dock_session.h"
#include "testing/dock_session/sandbox.h"
#include "testing/dock_session/session_layout.h"
#include "testing/dockd/fake_dockd.h"
#include "testing/dockd/fake_dockd_script.h"
#include "testing/dockd/fake_tablet.h"
#include "testing/dockd/transcript.h"

namespace {

constexpr int kNotRun = 77;

void PrintHelp(FILE* out) {
  fprintf(out,
      "Usage: dock_session --build-dir=DIR --script=FILE [options]\n"
      "\n"
      "Plays one dock session: in a private sandbox (root; mount and network\n"
      "namespaces), seeds the device's stand-ins, starts dockhost and the\n"
      "stand-ins, and plays the tablet's side of FILE (the fake dockd's\n"
      "script language, plus the steps of testing/dock_session/dock_session.h).\n"
      "\n"
      "Options:\n"
      "  --build-dir=DIR        build tree of the stand-ins and their data\n"
      "  --script=FILE          the session script\n"
      "  --dockhost=PATH        dockhost to run (default: the build's)\n"
      "  --auth-library=PATH    TEE signing library dockhost opens\n"
      "  --outside-broker       run the broker as its own program\n"
      "  --session-dir=DIR      logs and device files (default: a new\n"
      "                         directory below $TMPDIR or /tmp)\n"
      "  --quiet                no readable transcript on standard output\n"
      "\n"
      "Exit status: 0 as scripted, 1 not, 2 usage or set-up, 77 no sandbox\n"
      "possible here (not run).\n");
}

// Frames and acknowledgements stay in the full transcript only.
bool IsReadable(const std::string& line) {
  if (line.starts_with("dock->dockd ")) return false;
  if (line.starts_with("dockd->dock ")) return line.starts_with("dockd->dock LINK");
  return !line.starts_with("dockd: withholding");
}

// Marks a directory as a session's, so that a later session may empty it.
constexpr char kSessionMark[] = ".dock-session";

// An empty directory, or one a session used before (emptied: nothing of
// the previous device, such as its persistent properties, carries over).
base::FilePath MakeSessionDir(const base::CommandLine& command_line) {
  if (command_line.HasSwitch("session-dir")) {
    const base::FilePath dir = command_line.GetSwitchValuePath("session-dir");
    if (base::PathExists(dir.Append(kSessionMark))) {
      if (!base::DeletePathRecursively(dir)) return base::FilePath();
    } else if (base::DirectoryExists(dir) &&
               !base::FileEnumerator(dir, false,
                                     base::FileEnumerator::FILES |
                                         base::FileEnumerator::DIRECTORIES)
                    .Next()
                    .empty()) {
      fprintf(stderr, "dock_session: %s is not a session directory\n",
              dir.value().c_str());
      return base::FilePath();
    }
    if (!base::CreateDirectory(dir) ||
        !base::WriteFile(dir.Append(kSessionMark), "")) {
      return base::FilePath();
    }
    return base::MakeAbsoluteFilePath(dir);
  }
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") +
                        "/dock-session.XXXXXX";
  if (!mkdtemp(pattern.data())) return base::FilePath();
  return base::FilePath(pattern);
}

}  // namespace

int main(int argc, char** argv) {
  base::CommandLine::Init(argc, argv);
  const base::CommandLine& command_line =
      *base::CommandLine::ForCurrentProcess();
  if (command_line.HasSwitch("help")) {
    PrintHelp(stdout);
    return 0;
  }
  if (!command_line.HasSwitch("build-dir") ||
      !command_line.HasSwitch("script")) {
    PrintHelp(stderr);
    return 2;
  }
  ondrel::dock_session::SessionOptions options;
  options.build_dir = base::MakeAbsoluteFilePath(
      command_line.GetSwitchValuePath("build-dir"));
  // Paths are taken before the sandbox changes the working directory.
  for (auto [name, path] : {std::pair("dockhost", &options.dockhost),
                            std::pair("auth-library", &options.auth_library)}) {
    if (!command_line.HasSwitch(name)) continue;
    *path = base::MakeAbsoluteFilePath(command_line.GetSwitchValuePath(name));
    if (path->empty()) {
      fprintf(stderr, "dock_session: no such file: --%s\n", name);
      return 2;
    }
  }
  options.outside_broker = command_line.HasSwitch("outside-broker");
  std::string script_text;
  if (options.build_dir.empty() ||
      !base::ReadFileToString(command_line.GetSwitchValuePath("script"),
                              &script_text)) {
    fprintf(stderr, "dock_session: cannot read the build tree or the script\n");
    return 2;
  }
  options.scratch = MakeSessionDir(command_line);
  if (options.scratch.empty()) {
    fprintf(stderr, "dock_session: cannot make the session directory\n");
    return 2;
  }

  // Before any thread exists: the namespaces belong to the whole process.
  std::string error;
  if (!ondrel::dock_session::EnterSandbox(options.scratch, &error)) {
    fprintf(stderr, "dock_session: no sandbox here (%s); not run\n",
            error.c_str());
    return kNotRun;
  }
  setenv("PROPERTY_STANDIN_DIR", "/data/property", 1);
  if (!ondrel::dock_session::SeedDevice(options.build_dir, &error)) {
    fprintf(stderr, "dock_session: %s\n", error.c_str());
    return 2;
  }

  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  FILE* full = fopen(options.scratch.Append("transcript.txt").value().c_str(),
                     "w");
  ondrel::testing::Transcript transcript(full);
  const base::TimeTicks start = base::TimeTicks::Now();
  if (!command_line.HasSwitch("quiet")) {
    transcript.set_listener([start](const std::string& line) {
      if (!IsReadable(line)) return;
      printf("[%8.3f] %s\n", (base::TimeTicks::Now() - start).InSecondsF(),
             line.c_str());
      fflush(stdout);
    });
  }
  ondrel::testing::FakeDockd dockd(&transcript);
  // The tablet is not there yet: the script brings the link up.
  dockd.set_link_up_on_connect(false);
  ondrel::testing::FakeTablet tablet(&dockd, &transcript);
  // The tablet knows the device it pairs with: the seeded certificate.
  std::string device_certificate;
  if (!base::ReadFileToString(
          base::FilePath(ondrel::dock_session::kDeviceCertificate),
          &device_certificate)) {
    fprintf(stderr, "dock_session: cannot read %s\n",
            ondrel::dock_session::kDeviceCertificate);
    return 2;
  }
  tablet.set_device_certificate(device_certificate);
  ondrel::dock_session::DockSession session(options, &transcript);
  ondrel::testing::FakeDockdScript script(&dockd, &tablet, &transcript,
                                          &session);
  if (!script.Load(script_text, &error)) {
    fprintf(stderr, "dock_session: %s\n", error.c_str());
    return 2;
  }
  if (!dockd.Listen(base::FilePath(ondrel::dock_session::kDockdSocket)) ||
      !session.Start(&error)) {
    fprintf(stderr, "dock_session: %s\n", error.c_str());
    return 2;
  }

  base::RunLoop run_loop;
  bool passed = false;
  script.Run(base::BindOnce(
      [](bool* passed, base::OnceClosure quit, bool success) {
        *passed = success;
        std::move(quit).Run();
      },
      &passed, run_loop.QuitClosure()));
  run_loop.Run();
  session.StopAll();
  if (full) fclose(full);

  printf("\nThe session %s.\n", passed ? "went as scripted" : "FAILED");
  printf("Full transcript: %s\n",
         options.scratch.Append("transcript.txt").value().c_str());
  printf("Logs: %s/ (dockhost.log, fake_power_peers.log, ...)\n",
         options.scratch.Append("log").value().c_str());
  printf("Device files: %s/\n", options.scratch.Append("device").value().c_str());
  return passed ? 0 : 1;
}
