/*
 * Runs the console against the three fakes on an in-process broker, with one real battery client,
 * and checks both the replies and what reaches that client. The commands share state and run in
 * table order, and the checks after the table rely on its last two entries.
 */
#include "testing/power_peers/power_peers_console.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/test/test_util.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace ondrel {
namespace {

namespace battery = iot::battery::mojom;

// Keeps the level of each status it receives; the empty overrides let the "ignored" notifications
// arrive without leaving a trace.
class LevelRecorder : public battery::BatteryObserver {
 public:
  void OnEvent0(battery::BatteryStateTriplePtr) override {}
  void OnBatteryStatusChanged(battery::BatteryStatusPtr status) override {
    levels.push_back(status->level);
  }
  void OnEvent2(const std::vector<battery::Enum5>&) override {}
  void OnEvent3(battery::Enum3, battery::Enum6) override {}
  std::vector<float> levels;
};

TEST(PowerPeersConsoleTest, CommandsReachThePeers) {
  base::test::TaskEnvironment task_environment{
      base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  ExternalMojoBroker broker(temp_dir.GetPath().Append("broker").value());
  auto connector = test::ConnectInProcess(&broker);
  FakeBatteryService battery(connector.get());
  FakeChimeBatteryService chime(connector.get());
  FakeConnectivityManager manager(connector.get());
  PowerPeersConsole console(&battery, &chime, &manager);

  mojo::Remote<battery::BatteryService> service;
  connector->BindInterface(FakeBatteryService::kServiceName,
                           service.BindNewPipeAndPassReceiver(), true);
  LevelRecorder recorder;
  // Declared after the recorder, so it is destroyed first and cannot call into a dead object.
  mojo::Receiver<battery::BatteryObserver> receiver(&recorder);
  service->AddObserver(receiver.BindNewPipeAndPassRemote());
  // AddObserver travels over a pipe, so without this wait "status" could be sent before there is
  // an observer to get it.
  test::RunUntil([&] { return battery.observer_count() == 1; });

  // "state" stands before "refuse" and "drop" because it expects the battery's one bind and
  // observer still in place. Only the battery has a client, hence the zeros elsewhere and the
  // missing chime observer.
  const struct {
    const char* line;
    const char* reply;
  } cases[] = {
      {"status 0.25 -1", "ok"},
      {"  temperature   30.5 ", "ok"},
      {"chime 1", "ok"},
      {"saver off", "ok"},
      {"ignored", "ok"},
      {"malformed chime", "error: no observer for chime"},
      {"malformed nothing", "error: unknown kind nothing"},
      {"status 0.25", "error: cannot run 'status 0.25'"},
      {"temperature hot", "error: cannot run 'temperature hot'"},
      {"refuse dock on", "error: cannot run 'refuse dock on'"},
      {"refuse vdsm maybe", "error: cannot run 'refuse vdsm maybe'"},
      {"", "error: empty command"},
      {"state",
       "battery binds=1 observers=1 temperature_observers=0 chime binds=0 "
       "observers=0 vdsm binds=0 subscribers=0"},
      {"refuse all on", "ok"},
      {"drop battery", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(console.Run(c.line), c.reply) << c.line;
  // The sends above only queued messages; the recorder is filled once the loop runs. The status
  // was sent before the drop, so it is still delivered.
  test::RunUntil(
      [&] { return !receiver.is_bound() || !recorder.levels.empty(); });
  // 0.25 is exact in binary, so comparing floats for equality works here.
  EXPECT_EQ(recorder.levels, std::vector<float>{0.25f});

  // Later binds are refused.
  mojo::Remote<battery::BatteryService> refused;
  connector->BindInterface(FakeBatteryService::kServiceName,
                           refused.BindNewPipeAndPassReceiver(), true);
  // Refused binds are counted too: the first client made one, this one makes two. No observer is
  // left because "drop battery" removed the only one.
  test::RunUntil([&] { return battery.binds() == 2; });
  EXPECT_EQ(battery.observer_count(), 0u);
}

}  // namespace
}  // namespace ondrel
