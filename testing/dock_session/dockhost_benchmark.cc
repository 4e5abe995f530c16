// dockhost as a whole, in the sandbox of a dock session (needs root):
//   - start-up: from starting the program until "usb_dock" answers through
//     the broker, beside the bare start-up (test_dockhost and its one test
//     service);
//   - memory: dockhost's resident set, idle after the whole session;
//   - a system-information request's round trip from the tablet through
//     dockd's socket, beside the bare round trip on the same socket (a
//     request without an identifier, which the router answers itself: one
//     frame each way and dockd's acknowledgement, nothing handled).
// Without a sandbox every benchmark is skipped with the reason.

#include <stdio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "base/task/single_thread_task_executor.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "external_mojo/test/test_util.h"
#include "iot_services/cli/mojom/cli.mojom.h"
#include "mojo/core/embedder/embedder.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "testing/benchmark_compare.h"
#include "testing/benchmark_logging.h"
#include "testing/dock_session/benchmark_sandbox.h"
#include "testing/dock_session/dock_session.h"
#include "testing/dock_session/session_layout.h"
#include "testing/dock_session/session_process.h"
#include "testing/dockd/fake_dockd.h"
#include "testing/dockd/fake_dockd_script.h"
#include "testing/dockd/fake_tablet.h"

namespace ondrel::dock_session {
namespace {

BENCHMARK_TIME_GOAL("dockhost: start until \"usb_dock\" answers",
                    "BM_ServiceReady/dockhost/iterations:5/manual_time", 0.1);
BENCHMARK_COMPARE("dockhost start-up beside the bare start-up",
                  "BM_ServiceReady/dockhost/iterations:5/manual_time",
                  "BM_ServiceReady/bare/iterations:5/manual_time", 0);
BENCHMARK_SIZE_GOAL("dockhost: resident memory, idle after a session",
                    "BM_IdleMemoryAfterSession/iterations:1/manual_time@rss_bytes",
                    16 << 20);
BENCHMARK_COMPARE("dockhost: system information round trip",
                  "BM_RoundTrip/system_information",
                  "BM_RoundTrip/bare", 2.0);

const base::FilePath kBuildDir(BUILD_DIR);
const base::FilePath kSourceDir(SOURCE_DIR);
base::FilePath g_scratch;
std::string g_no_sandbox;

bool Usable(benchmark::State& state) {
  if (g_no_sandbox.empty()) return true;
  state.SkipWithError(("no sandbox here: " + g_no_sandbox).c_str());
  return false;
}

SessionOptions Options(bool outside_broker) {
  SessionOptions options;
  options.build_dir = kBuildDir;
  options.scratch = g_scratch;
  options.outside_broker = outside_broker;
  return options;
}

std::string BrokerPath() { return g_scratch.Append("broker").value(); }

// Waits until |service| answers a debug-command call through the broker.
void AwaitService(ExternalConnector* connector, const std::string& service) {
  mojo::Remote<iot::cli::mojom::Responder> responder;
  connector->BindInterface(service, responder.BindNewPipeAndPassReceiver());
  base::RunLoop loop;
  responder->GetTimeout(
      base::BindOnce([](base::OnceClosure done, uint32_t) { std::move(done).Run(); },
                     loop.QuitClosure()));
  loop.Run();
}

// Waits until the broker has seen |service| go (or never saw it).
void AwaitServiceGone(ExternalConnector* connector,
                      const std::string& service) {
  for (;;) {
    bool registered = false;
    for (const auto& info : test::ListServices(connector)) {
      registered = registered || (info->service_name == service &&
                                  info->disconnect_time < info->connect_time);
    }
    if (!registered) return;
    base::PlatformThread::Sleep(base::Milliseconds(5));
  }
}

void BM_ServiceReady(benchmark::State& state, bool dock) {
  if (!Usable(state)) return;
  ResetDevice(kBuildDir);
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  testing::FakeDockd dockd(nullptr);
  CHECK(dockd.Listen(base::FilePath(kDockdSocket)));
  DockSession session(Options(/*outside_broker=*/true), nullptr);
  std::string error;
  CHECK(session.Start(&error)) << error;
  session.StopDockhost();
  std::unique_ptr<ExternalConnector> connector = test::ConnectTo(BrokerPath());
  const std::string service = dock ? "usb_dock" : "test_service";
  AwaitServiceGone(connector.get(), service);
  SessionProcess bare;
  SessionProcess::Options bare_options;
  bare_options.argv = {kBuildDir.Append("external_mojo/test_dockhost").value(),
                       "--quillo-mojo-broker-path=" + BrokerPath()};
  bare_options.log = session.LogPath("test_dockhost");
  for (auto _ : state) {
    const base::TimeTicks start = base::TimeTicks::Now();
    if (dock) {
      CHECK(session.StartDockhost(&error)) << error;
    } else {
      CHECK(bare.Start(bare_options, &error)) << error;
    }
    AwaitService(connector.get(), service);
    state.SetIterationTime((base::TimeTicks::Now() - start).InSecondsF());
    if (dock) {
      session.StopDockhost();
    } else {
      bare.Stop(base::Seconds(5));
    }
    AwaitServiceGone(connector.get(), service);
  }
  session.StopAll();
}
BENCHMARK_CAPTURE(BM_ServiceReady, dockhost, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_ServiceReady, bare, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The session of `make run` up to its teardown.
std::string SessionUntilTeardown() {
  std::string text;
  CHECK(base::ReadFileToString(
      kSourceDir.Append("testing/dock_session/scripts/session.script"),
      &text));
  std::string kept;
  for (const std::string& line : base::SplitString(
           text, "\n", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL)) {
    if (base::StartsWith(line, "terminate")) break;
    kept += line + "\n";
  }
  return kept;
}

void BM_IdleMemoryAfterSession(benchmark::State& state) {
  if (!Usable(state)) return;
  const std::string script_text = SessionUntilTeardown();
  int64_t rss = 0;
  for (auto _ : state) {
    ResetDevice(kBuildDir);
    base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
    testing::FakeDockd dockd(nullptr);
    dockd.set_link_up_on_connect(false);
    testing::FakeTablet tablet(&dockd, nullptr);
    DockSession session(Options(/*outside_broker=*/false), nullptr);
    testing::FakeDockdScript script(&dockd, &tablet, nullptr, &session);
    std::string error;
    CHECK(script.Load(script_text, &error)) << error;
    CHECK(dockd.Listen(base::FilePath(kDockdSocket)));
    CHECK(session.Start(&error)) << error;
    const base::TimeTicks start = base::TimeTicks::Now();
    base::RunLoop loop;
    bool passed = false;
    script.Run(base::BindOnce(
        [](bool* passed, base::OnceClosure quit, bool success) {
          *passed = success;
          std::move(quit).Run();
        },
        &passed, loop.QuitClosure()));
    loop.Run();
    CHECK(passed) << "the session did not go as scripted";
    state.SetIterationTime((base::TimeTicks::Now() - start).InSecondsF());
    // Idle: the tablet is gone and nothing is due.
    base::PlatformThread::Sleep(base::Seconds(2));
    const std::optional<ProcessFigures> figures =
        ReadProcessFigures(session.dockhost_pid());
    CHECK(figures) << "dockhost is gone";
    rss = figures->resident_bytes;
    session.StopAll();
  }
  state.counters["rss_bytes"] = static_cast<double>(rss);
}
BENCHMARK(BM_IdleMemoryAfterSession)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_RoundTrip(benchmark::State& state, const char* kind) {
  if (!Usable(state)) return;
  ResetDevice(kBuildDir);
  base::SingleThreadTaskExecutor executor(base::MessagePumpType::IO);
  testing::FakeDockd dockd(nullptr);
  testing::FakeTablet tablet(&dockd, nullptr);
  tablet.set_keep_responses(false);
  DockSession session(Options(/*outside_broker=*/false), nullptr);
  CHECK(dockd.Listen(base::FilePath(kDockdSocket)));
  std::string error;
  CHECK(session.Start(&error)) << error;
  while (!dockd.connected()) base::RunLoop().RunUntilIdle();
  // The bare request has no identifier: the router answers it without
  // handing it to anyone.
  const bool bare = std::string(kind) == "empty";
  uint64_t sequence = 0;
  base::RepeatingClosure quit;
  tablet.set_response_callback(base::BindRepeating(
      [](base::RepeatingClosure* quit, const dock_proto::DockResponse&) {
        quit->Run();
      },
      &quit));
  auto round_trip = [&] {
    base::RunLoop loop;
    quit = loop.QuitClosure();
    tablet.SendRequest(*testing::MakeRequest(kind, bare ? "" : "bench",
                                             ++sequence));
    loop.Run();
  };
  for (int i = 0; i < 100; ++i) round_trip();  // Warm.
  for (auto _ : state) round_trip();
  session.StopAll();
}
BENCHMARK_CAPTURE(BM_RoundTrip, system_information, "system_information")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RoundTrip, bare, "empty")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ondrel::dock_session

int main(int argc, char** argv) {
  // The device's files and the logs of the last run stay here. The sandbox
  // belongs to the whole process: before any thread exists.
  ondrel::dock_session::g_scratch =
      ondrel::dock_session::kBuildDir.Append("testing/dock_session/benchmark");
  ondrel::dock_session::EnterBenchmarkSandbox(
      ondrel::dock_session::g_scratch, &ondrel::dock_session::g_no_sandbox);
  mojo::core::Init();
  benchmark_support::DropLogLines();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
