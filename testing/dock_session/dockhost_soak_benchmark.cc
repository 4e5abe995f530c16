// dockhost for weeks, in short: one dockhost in the sandbox of a dock
// session (needs root) serves many sessions in a row. Each round: the
// tablet is put on the dock (hall sensor, link, USB audio and the docking
// earcon), asks for feedback, authenticates, asks for the identity,
// pushes a configuration, listens with internet (the feedback report and
// any stored metrics logs go to it), pushes an OTA package and withdraws
// it, sees two power changes, and is taken off. The resident memory, open
// descriptors and threads of dockhost after the first round and after the
// last must be the same, beyond the allocator's noise.
//
// SOAK_ROUNDS sets the number of rounds (default 200). The benchmark runs
// once whatever --benchmark_repetitions says: its rounds are the
// repetitions. Without a sandbox it is skipped with the reason.

#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/task/single_thread_task_executor.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/time.h"
#include "testing/benchmark_compare.h"
#include "testing/benchmark_logging.h"
#include "testing/dock_session/benchmark_sandbox.h"
#include "testing/dock_session/dock_session.h"
#include "testing/dock_session/session_layout.h"
#include "testing/dockd/fake_dockd.h"
#include "testing/dockd/fake_dockd_script.h"
#include "testing/dockd/fake_tablet.h"

namespace ondrel::dock_session {
namespace {

// The benchmark's name as it prints it, and its counters.
const std::string kSoak = "BM_Soak/iterations:1/repeats:1/manual_time";

BENCHMARK_SIZE_GOAL("dockhost soak: resident memory grown, first to last round",
                    kSoak + "@resident_growth_bytes", 1 << 20);
BENCHMARK_COUNT_GOAL("dockhost soak: open descriptors grown",
                     kSoak + "@descriptor_growth", 0);
BENCHMARK_COUNT_GOAL("dockhost soak: threads grown", kSoak + "@thread_growth",
                     0);
BENCHMARK_SIZE("dockhost soak: resident memory after the first round",
               kSoak + "@resident_first_bytes");
BENCHMARK_SIZE("dockhost soak: resident memory after the last round",
               kSoak + "@resident_last_bytes");
BENCHMARK_COUNT("dockhost soak: open descriptors after the first round",
                kSoak + "@descriptors_first");
BENCHMARK_COUNT("dockhost soak: open descriptors after the last round",
                kSoak + "@descriptors_last");
BENCHMARK_COUNT("dockhost soak: threads after the first round",
                kSoak + "@threads_first");
BENCHMARK_COUNT("dockhost soak: threads after the last round",
                kSoak + "@threads_last");
BENCHMARK_COUNT("dockhost soak: rounds", kSoak + "@rounds");

const base::FilePath kBuildDir(BUILD_DIR);
constexpr int kDefaultRounds = 200;
// After each round nothing is due: the figures are read after this pause.
constexpr base::TimeDelta kSettle = base::Seconds(1);

base::FilePath g_scratch;
std::string g_no_sandbox;

int Rounds() {
  const char* text = getenv("SOAK_ROUNDS");
  int rounds = 0;
  if (text && base::StringToInt(text, &rounds) && rounds >= 1) return rounds;
  return kDefaultRounds;
}

// The dock has started and its peers are there; the user opted in to usage
// statistics, the tablet's battery is at half.
constexpr char kPrologue[] = R"(
limit 20000
await-connection
expect-log dockhost UsbDockService initialized.
expect-earcon 0
expect-log fake_power_peers subscribers=1
expect-log fake_power_peers observers=1 temperature_observers=1
acknowledge-metrics on
peers status 0.5 600
)";

// One session of the tablet on the dock; %1$d is the round's number.
constexpr char kRound[] = R"(
dock
expect-log dockhost ---> FsmState::Docked
link up
uevent change /devices/virtual/usb_audio CONNECTED_STATUS=1
expect-earcon 1
configure settings-%1$d 1 opted_in true
expect-reply settings-%1$d 1 REQUEST_SUCCESS
feedback feedback-%1$d 1 5f0c8e8e-7a1b-4c9e-9d3a-%1$012d
expect-reply feedback-%1$d 1 REQUEST_SUCCESS
expect-file /data/glent/minidumps/lockfile Feedback request
authenticate auth-%1$d 1 soak-nonce-%1$d
expect-reply auth-%1$d 1 REQUEST_SUCCESS authentication_response
request identity-%1$d 1 identity
expect-reply identity-%1$d 1 REQUEST_SUCCESS serial_no
dcs-push config-%1$d 1 /tablet/configuration.pb 16
expect-reply config-%1$d 3 REQUEST_SUCCESS DCS OK
request listen-%1$d 1 connection_listening_internet_authenticated
expect-reply listen-%1$d 1 REQUEST_SUCCESS
expect-event crash_file last_chunk: true
ota-push ota-%1$d 1 /tablet/ota_image.bin 65536
expect-reply ota-%1$d 5 REQUEST_SUCCESS OK
request halt-%1$d 1 ota_halt
expect-reply halt-%1$d 1 REQUEST_SUCCESS
peers saver 1
expect-event power_status_event POWER_MODE_MILD_THROTTLE
peers saver 0
expect-event power_status_event POWER_MODE_NORMAL
link down
uevent change /devices/virtual/usb_audio CONNECTED_STATUS=0
undock
expect-log dockhost ---> FsmState::Undocked
expect-no-problems
)";

// Runs |text| to its end; false when a step failed.
bool Play(testing::FakeDockdScript* script, const std::string& text) {
  std::string error;
  CHECK(script->Load(text, &error)) << error;
  base::RunLoop loop;
  bool passed = false;
  script->Run(base::BindOnce(
      [](bool* passed, base::OnceClosure quit, bool success) {
        *passed = success;
        std::move(quit).Run();
      },
      &passed, loop.QuitClosure()));
  loop.Run();
  return passed;
}

// dockhost's figures once it has been idle for a while (dockd's traffic
// is still served meanwhile).
ProcessFigures SettledFigures(pid_t dockhost) {
  base::RunLoop loop;
  base::SingleThreadTaskRunner::GetCurrentDefault()->PostDelayedTask(
      FROM_HERE, loop.QuitClosure(), kSettle);
  loop.Run();
  const std::optional<ProcessFigures> figures = ReadProcessFigures(dockhost);
  CHECK(figures) << "dockhost is gone";
  return *figures;
}

void BM_Soak(benchmark::State& state) {
  if (!g_no_sandbox.empty()) {
    state.SkipWithError(("no sandbox here: " + g_no_sandbox).c_str());
    return;
  }
  const int rounds = Rounds();
  ResetDevice(kBuildDir);
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  std::unique_ptr<FILE, int (*)(FILE*)> full(
      fopen(g_scratch.Append("transcript.txt").value().c_str(), "w"), &fclose);
  testing::Transcript transcript(full.get());
  transcript.set_keep_lines(false);
  testing::FakeDockd dockd(&transcript);
  dockd.set_link_up_on_connect(false);
  testing::FakeTablet tablet(&dockd, &transcript);
  SessionOptions options;
  options.build_dir = kBuildDir;
  options.scratch = g_scratch;
  DockSession session(options, &transcript);
  testing::FakeDockdScript script(&dockd, &tablet, &transcript, &session);
  CHECK(dockd.Listen(base::FilePath(kDockdSocket)));
  std::string error;
  CHECK(session.Start(&error)) << error;
  CHECK(Play(&script, kPrologue)) << "the dock did not start as scripted";

  ProcessFigures first, last;
  base::TimeDelta playing;
  for (auto _ : state) {
    for (int round = 1; round <= rounds; ++round) {
      const base::TimeTicks start = base::TimeTicks::Now();
      CHECK(Play(&script, base::StringPrintf(kRound, round)))
          << "round " << round << " did not go as scripted; see "
          << g_scratch.Append("transcript.txt");
      playing += base::TimeTicks::Now() - start;
      if (round == 1) first = SettledFigures(session.dockhost_pid());
    }
    last = SettledFigures(session.dockhost_pid());
    // A round's time.
    state.SetIterationTime(playing.InSecondsF() / rounds);
  }
  session.StopAll();
  state.counters["rounds"] = rounds;
  state.counters["resident_first_bytes"] = first.resident_bytes;
  state.counters["resident_last_bytes"] = last.resident_bytes;
  state.counters["resident_growth_bytes"] =
      last.resident_bytes - first.resident_bytes;
  state.counters["descriptors_first"] = first.open_descriptors;
  state.counters["descriptors_last"] = last.open_descriptors;
  state.counters["descriptor_growth"] =
      last.open_descriptors - first.open_descriptors;
  state.counters["threads_first"] = first.threads;
  state.counters["threads_last"] = last.threads;
  state.counters["thread_growth"] = last.threads - first.threads;
}
BENCHMARK(BM_Soak)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(1);

}  // namespace
}  // namespace ondrel::dock_session

int main(int argc, char** argv) {
  // The device's files, the logs and the transcript of the last run stay
  // here. The sandbox belongs to the whole process: before any thread.
  ondrel::dock_session::g_scratch =
      ondrel::dock_session::kBuildDir.Append("testing/dock_session/soak");
  ondrel::dock_session::EnterBenchmarkSandbox(
      ondrel::dock_session::g_scratch, &ondrel::dock_session::g_no_sandbox);
  benchmark_support::DropLogLines();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
