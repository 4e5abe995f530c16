/*
 * Checks what the observer does with modes, readings, failed sends and lost connections. Most
 * tests build it with CreateObserver, which waits out the first connection and clears the records,
 * then feed it a script through Play and compare what the fakes recorded. Play calls the
 * observer's methods directly and moves the clock itself, so the delays are exact. The connection
 * tests build the observer by hand instead and wait for what arrives over the broker.
 */
#include "iot_services/usb_dock/docking/usb_dock_power_observer.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/callback_list.h"
#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/test/scoped_log_capture.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/public/cpp/external_service.h"
#include "external_mojo/test/test_util.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/audio/fake_audio_service.h"
#include "iot_services/usb_dock/docking/fake_docking_manager.h"
#include "iot_services/usb_dock/docking/test/fake_power_service.h"
#include "iot_services/usb_dock/docking/test/reconnect_expectations.h"
#include "iot_services/usb_dock/responders/fake_reboot_policy.h"
#include "iot_services/usb_dock/responders/test/responder_test.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/bindings/remote_set.h"

namespace ondrel {
namespace {

using iot::power::mojom::ModeReason;
using iot::power::mojom::PowerMode;
using Strings = std::vector<std::string>;

// The observer with the real router over a stand-in dockd (link up, sends
// acknowledged unless the test says otherwise) and a stand-in power service
// on an in-process broker.
class UsbDockPowerObserverTest : public test::ResponderTest {
 protected:
  // One broker with two connectors, so the observer and the power service talk over Mojo as two
  // separate clients.
  UsbDockPowerObserverTest() {
    CHECK(broker_dir_.CreateUniqueTempDir());
    broker_ = std::make_unique<ExternalMojoBroker>(
        broker_dir_.GetPath().Append("broker").value());
    mojo_connector_ = test::ConnectInProcess(broker_.get());
    service_connector_ = test::ConnectInProcess(broker_.get());
  }

  // Not part of the constructor, so a test can set the mode before the observer connects or
  // register another service under the same name.
  void StartPowerService() {
    power_service_ =
        std::make_unique<test::FakePowerService>(service_connector_.get());
  }

  // The observer keeps raw pointers to the fakes and the router, so it goes before any of them.
  ~UsbDockPowerObserverTest() override { observer_.reset(); }

  // Builds the observer, lets it take the service's current mode, and
  // forgets what that caused.
  void CreateObserver(bool with_audio = true) {
    if (!power_service_) StartPowerService();
    // Events of an earlier observer would end the wait below at once.
    metrics_.Clear();
    observer_ = std::make_unique<UsbDockPowerObserver>(
        mojo_connector_.get(), &docking_, router_.get(), &reboots_,
        with_audio ? &audio_ : nullptr, &metrics_);
    // The metric is the last thing OnModeChanged does, so once it is there the first mode's status
    // and volume calls are there too, ready to be cleared.
    test::RunUntil([&] { return !metrics_.events().empty(); });
    ClearRecords();
  }

  void ClearRecords() {
    // Called for its side effect: the responses taken are thrown away.
    TakeResponses();
    docking_.ClearCalls();
    audio_.ClearCalls();
    metrics_.Clear();
    reboots_.requests.clear();
  }

  // Words: "mN" mode N, "tX" a pogo reading of X degrees, "+N" N ms pass.
  void Play(const std::string& script) {
    // For example, "m4 +1000 m2" delivers emergency throttle, lets one second pass and delivers
    // mild throttle.
    for (const std::string& word : base::SplitString(
             script, " ", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
      const std::string number = word.substr(1);
      int value = 0;
      double celsius = 0;
      if (word[0] == 'm' && base::StringToInt(number, &value)) {
        // The cast lets a script deliver numbers outside the enum, such as m9, which the observer
        // has to refuse.
        observer_->OnModeChanged(static_cast<PowerMode>(value),
                                 ModeReason::kModeReasonThermal);
      } else if (word[0] == 't' && base::StringToDouble(number, &celsius)) {
        observer_->OnTemperatureChanged(static_cast<float>(celsius));
      } else if (word[0] == '+' && base::StringToInt(number, &value)) {
        env_.FastForwardBy(base::TimeDelta::FromMilliseconds(value));
      } else {
        ADD_FAILURE() << "bad script word " << word;
      }
      // Lets posted work, such as send acknowledgements, finish before the next word. Without it
      // two words could overlap in ways the script does not show.
      env_.RunUntilIdle();
    }
  }

  // The power statuses sent since the last call, as "mode/short circuit"
  // with the protocol's mode values.
  Strings TakeStatuses() {
    // An emergency throttle with a short circuit, for example, gives "12/true". Taking the
    // responses also empties the record, so a second call sees later sends alone.
    Strings statuses;
    for (const dock_proto::DockResponse& response : TakeResponses()) {
      EXPECT_EQ(response.type(), dock_proto::ASYNC_SUCCESS);
      const dock_proto::PowerStatusEvent event =
          test::VendorResponseOf(response).power_status_event();
      statuses.push_back(base::NumberToString(event.power_mode()) + "/" +
                         (event.short_circuit() ? "true" : "false"));
    }
    return statuses;
  }

  // Members go in reverse order: the fake service before its connector, the connectors before the
  // broker, and the broker before the directory that holds its path.
  base::ScopedTempDir broker_dir_;
  std::unique_ptr<ExternalMojoBroker> broker_;
  std::unique_ptr<ExternalConnector> mojo_connector_;
  std::unique_ptr<ExternalConnector> service_connector_;
  std::unique_ptr<test::FakePowerService> power_service_;
  FakeDockingManager docking_;
  FakeRebootPolicy reboots_;
  FakeAudioService audio_;
  std::unique_ptr<UsbDockPowerObserver> observer_;
};

TEST_F(UsbDockPowerObserverTest, ModesAndTemperatures) {
  const std::string kPowerMode = "Quillo.Platform.Power.PowerMode=";
  const std::string kShort = "Quillo.Platform.Power.ShortCircuit=";
  // The two flags are the foreground and perform_fdr arguments of the request.
  const std::string kReboot = "RequestReboot(18, true, false)";
  const std::string kPogoOff = "SetPogoOverTemp(true)";
  const std::string kPogoOn = "SetPogoOverTemp(false)";
  struct Case {
    const char* name;
    const char* script;
    Strings statuses;
    Strings docking;
    Strings audio;
    Strings metrics;
    Strings reboots;
    // The line must appear exactly once, so a repeated action fails the case as well.
    const char* log;  // A line the run must log; "" for none.
    bool with_audio = true;
  };
  // Statuses show the protocol's mode values (1, 10, 12, 20) and metrics the service's (1, 2, 4,
  // 5). Scripts ending in +4999 and +5000 check both sides of a five-second delay. In "m4 +1000 m2
  // +9000" a lone SetPogoOverTemp(false) is expected: the waiting switch-off is cancelled, but
  // switching on still calls the docking manager. In "m5 +3000 m5 +2000" the reboot comes 5 s
  // after the first m5, which a restarted timer would miss.
  const Case kCases[] = {
      {"normal", "m1", {"1/false"}, {}, {"SetVolumeDb(0)"},
       {kPowerMode + "1"}, {}, "Received kPowerModeNormal due to "
       "kModeReasonThermal"},
      {"mild throttle", "m2", {"10/false"}, {}, {"SetVolumeDb(-3)"},
       {kPowerMode + "2"}, {}, "Throttle speaker volume to: -3"},
      {"emergency throttle switches pogo off 5 s later", "m4 +4999",
       {"12/false"}, {}, {}, {kPowerMode + "4"}, {},
       "Try to set pogo connection to: 0 due to event: "
       "PogoSetting::kDisableForThermal"},
      {"emergency throttle, 5 s", "m4 +5000", {"12/false"}, {kPogoOff}, {},
       {kPowerMode + "4"}, {}, ""},
      {"emergency then mild within 5 s: pogo never off", "m4 +1000 m2 +9000",
       {"12/false", "10/false"}, {kPogoOn}, {"SetVolumeDb(-3)"},
       {kPowerMode + "4", kPowerMode + "2"}, {}, ""},
      {"emergency then mild after 5 s", "m4 +5000 m2",
       {"12/false", "10/false"}, {kPogoOff, kPogoOn}, {"SetVolumeDb(-3)"},
       {kPowerMode + "4", kPowerMode + "2"}, {}, ""},
      {"emergency then normal: pogo stays off", "m4 m1 +6000",
       {"12/false", "1/false"}, {kPogoOff}, {"SetVolumeDb(0)"},
       {kPowerMode + "4", kPowerMode + "1"}, {}, ""},
      {"extreme throttle is not handled", "m3 +6000", {}, {}, {}, {}, {},
       "Power Mode not handled!"},
      {"undefined is not handled", "m0", {}, {}, {}, {}, {},
       "Power Mode not handled!"},
      {"cold shutdown is not handled", "m6", {}, {}, {}, {}, {},
       "Power Mode not handled!"},
      {"a mode outside the table is refused", "m9 +6000", {}, {}, {}, {}, {},
       "Refusing unknown power mode 9"},
      {"hot shutdown reboots 5 s later", "m5 +4999", {"20/false"}, {}, {},
       {kPowerMode + "5"}, {}, ""},
      {"hot shutdown, 5 s", "m5 +5000", {"20/false"}, {}, {},
       {kPowerMode + "5"}, {kReboot}, "Request reboot due to thermal"},
      {"hot shutdown repeated: the reboot keeps its first deadline",
       "m5 +3000 m5 +2000", {"20/false", "20/false"}, {}, {},
       {kPowerMode + "5", kPowerMode + "5"}, {kReboot}, ""},
      {"hot shutdown then normal: the reboot still comes", "m5 m1 +5000 +60000",
       {"20/false", "1/false"}, {}, {"SetVolumeDb(0)"},
       {kPowerMode + "5", kPowerMode + "1"}, {kReboot}, ""},
      {"short circuit at 66, nothing at 63, over at 59",
       "t66 +5000 t63 t59", {"1/true", "1/false"}, {kPogoOff, kPogoOn}, {},
       {kShort + "0", kShort + "1"}, {},
       "Short circuit is true: thermistor temperature is: 66"},
      {"short circuit over within 5 s: pogo never off", "t66 +1000 t59 +9000",
       {"1/true", "1/false"}, {kPogoOn}, {}, {kShort + "0", kShort + "1"}, {},
       "Short circuit is false: thermistor temperature is: 59"},
      {"65 and 60 lie within the hysteresis", "t65 t66 t61 t60",
       {"1/true", "1/false"}, {kPogoOn}, {}, {kShort + "0", kShort + "1"}, {},
       ""},
      {"short circuit while the mode keeps pogo off",
       "m4 +5000 t66 t59 m2",
       {"12/false", "12/true", "12/false", "10/false"}, {kPogoOff, kPogoOn},
       {"SetVolumeDb(-3)"},
       {kPowerMode + "4", kShort + "0", kShort + "1", kPowerMode + "2"}, {},
       ""},
      {"without the audio control the volume is left alone", "m1 m2",
       {"1/false", "10/false"}, {}, {}, {kPowerMode + "1", kPowerMode + "2"},
       {}, "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CreateObserver(c.with_audio);
    // Starts after the observer is connected, because the first mode logs lines of its own that
    // would upset the counts.
    base::test::ScopedLogCapture log;
    Play(c.script);
    EXPECT_EQ(TakeStatuses(), c.statuses);
    EXPECT_EQ(docking_.calls(), c.docking);
    EXPECT_EQ(audio_.calls(), c.audio);
    EXPECT_EQ(metrics_.events(), c.metrics);
    EXPECT_EQ(reboots_.requests, c.reboots);
    if (*c.log) {
      EXPECT_EQ(log.CountContaining(c.log), 1u) << c.log;
    }
    // Ends the case's timers with the observer; a reboot or pogo switch still waiting would
    // otherwise fall into the next case.
    observer_.reset();
    env_.RunUntilIdle();
  }
}

// Statuses of one observer share an id and are told apart by a rising sequence number; another
// observer gets a different id.
TEST_F(UsbDockPowerObserverTest, StatusesOfOneSeries) {
  CreateObserver();
  // 70 is above the short-circuit limit, so each of the two words sends a status.
  Play("m2 t70");
  const std::vector<dock_proto::DockResponse> responses = TakeResponses();
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[0].id(), responses[1].id());
  // The first status of the series went out at the connection.
  EXPECT_EQ(responses[0].sequence_number(), 2u);
  EXPECT_EQ(responses[1].sequence_number(), 3u);
  // A new observer draws an id of its own.
  const std::string first_id = responses[0].id();
  // The old observer goes first, so the responses taken below come from the new one.
  observer_.reset();
  CreateObserver();
  Play("m1");
  const std::vector<dock_proto::DockResponse> later = TakeResponses();
  ASSERT_EQ(later.size(), 1u);
  EXPECT_NE(later[0].id(), first_id);
}

// Scripts the outcome of each send and counts the sends, over all statuses of a case.
TEST_F(UsbDockPowerObserverTest, FailedSends) {
  struct Case {
    const char* name;
    // Each send's outcome in turn; sends beyond the list fail.
    std::vector<bool> outcomes;
    const char* script;
    int sends;
    const char* log;
  };
  // Sends per case: four failures give sends at 0, 1, 2 and 3 s, and +10000 shows that no fifth
  // follows. In the third case m2 takes two sends and m1 four, six in all. In the fourth, m1
  // arrives 500 ms after the failed m2 and gets four of its own, so five; m2's pending retry would
  // have made it more. In the last, m2 has failed three times when m5 starts again with four,
  // which makes seven.
  const Case kCases[] = {
      {"four failures: three retries 1 s apart, then dropped", {},
       "m2 +999 +1 +1000 +1000 +10000", 4, "No retries after failed 4 times."},
      {"a retry that goes through ends the series",
       {false, false, true}, "m2 +1000 +1000 +10000", 3, ""},
      {"success resets the count for the next status",
       {false, true, false, false, false, true}, "m2 +1000 m1 +1000 +1000 "
       "+1000 +10000", 6, ""},
      {"a new status cancels the pending retry and has all its tries",
       {false}, "m2 +500 m1 +1000 +1000 +1000 +10000", 5,
       "No retries after failed 4 times."},
      {"after three failures a new status still has all its tries", {},
       "m2 +1000 +1000 m5 +1000 +1000 +1000 +10000", 7,
       "No retries after failed 4 times."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CreateObserver();
    // Turned off after CreateObserver, so the connection's own status is acknowledged as usual and
    // is not the oldest send when the outcomes are handed out.
    set_auto_ack(false);
    base::test::ScopedLogCapture log;
    size_t completed = 0;
    connector_.on_send = base::BindRepeating(
        [](test::ResponderTest::Connector* connector,
           const std::vector<bool>* outcomes, size_t* completed) {
          // |completed| is the index of this send; past the end of the list the outcome is
          // failure, so an empty list fails them all.
          const bool ok = *completed < outcomes->size() &&
                          (*outcomes)[*completed];
          ++*completed;
          // Posted, not run here, so the result arrives after the send call has returned. Play's
          // RunUntilIdle then delivers it.
          base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
              FROM_HERE,
              base::BindOnce(&test::ResponderTest::Connector::CompleteOldestSend,
                             base::Unretained(connector), ok));
        },
        &connector_, &c.outcomes, &completed);
    Play(c.script);
    EXPECT_EQ(static_cast<int>(TakeStatuses().size()), c.sends);
    if (*c.log) {
      EXPECT_EQ(log.CountContaining(c.log), 1u) << c.log;
    } else {
      // A case without a log line also checks that no status was given up.
      EXPECT_EQ(log.CountContaining("No retries after failed"), 0u);
    }
    // The callback points at |c.outcomes| and |completed|, which end with this round of the loop.
    connector_.on_send.Reset();
    set_auto_ack(true);
    observer_.reset();
    env_.RunUntilIdle();
  }
}

// A status replaced while its send is in flight: how that send ends is
// not held against the new status.
TEST_F(UsbDockPowerObserverTest, SendOfAReplacedStatusDoesNotCount) {
  CreateObserver();
  set_auto_ack(false);
  base::test::ScopedLogCapture log;
  // With acknowledgement off both sends stay in flight, the first with an older serial than the
  // second.
  Play("m2 m1");
  ASSERT_EQ(connector_.pending_sends(), 2u);
  // The first failure belongs to m2 and is ignored; the second is m1's first of four.
  connector_.CompleteOldestSend(false);
  connector_.CompleteOldestSend(false);
  // Every retry fails too.
  connector_.on_send = base::BindRepeating(
      [](test::ResponderTest::Connector* connector) {
        base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
            FROM_HERE,
            base::BindOnce(&test::ResponderTest::Connector::CompleteOldestSend,
                           base::Unretained(connector), false));
      },
      &connector_);
  // Three retries fail and bring the count to 4. Had m2's failure counted too, m1 would have had
  // two retries and the list below one entry less.
  Play("+1000 +1000 +1000 +10000");
  // Both first sends, then the new status's three retries.
  EXPECT_EQ(TakeStatuses(),
            (Strings{"10/false", "1/false", "1/false", "1/false", "1/false"}));
  EXPECT_EQ(log.CountContaining("No retries after failed 4 times."), 1u);
  connector_.on_send.Reset();
  set_auto_ack(true);
}

// A refused send uses up a try like a failed one, and the retries go on until the link is back.
TEST_F(UsbDockPowerObserverTest, StatusRefusedWhileTheHostIsAwayIsRetried) {
  CreateObserver();
  base::test::ScopedLogCapture log;
  connector_.ReceiveLinkEvent(HostLinkEvent::kLinkDown);
  env_.RunUntilIdle();
  // The router refuses at once: the refusal arms the retry.
  Play("m2 +1500");
  // Tries at 0 and 1000 ms were refused. The third is due at 2000 ms, after the link is up, and
  // goes through.
  EXPECT_EQ(log.CountContaining("Host is disconnected, dropping a DockResponse."),
            2u);
  connector_.ReceiveLinkEvent(HostLinkEvent::kLinkUp);
  Play("+500");
  EXPECT_EQ(TakeStatuses(), Strings{"10/false"});
}

// Built by hand, since CreateObserver would clear the very records this test checks.
TEST_F(UsbDockPowerObserverTest, ConnectionTellsTheCurrentModeAndReading) {
  StartPowerService();
  power_service_->SetMode(PowerMode::kPowerModeEmergencyThrottle);
  observer_ = std::make_unique<UsbDockPowerObserver>(
      mojo_connector_.get(), &docking_, router_.get(), &reboots_, &audio_,
      &metrics_);
  // The call comes when the switch-off delay ends, so by then the status has long been sent.
  test::RunUntil([&] { return !docking_.calls().empty(); });
  EXPECT_EQ(TakeStatuses(), Strings{"12/false"});
  EXPECT_EQ(docking_.calls(), Strings{"SetPogoOverTemp(true)"});
  EXPECT_EQ(power_service_->binds, 1);
}

// After the service is lost the observer connects again and is told the same mode; this must
// repeat the status but not the pogo switching.
TEST_F(UsbDockPowerObserverTest, LostServiceIsReconnectedAtOnce) {
  CreateObserver();
  Play("m4 +5000");
  ClearRecords();
  base::test::ScopedLogCapture log;
  // Play spoke to the observer alone. The service has to hold the same mode, so that this is what
  // it answers after the reconnection.
  power_service_->SetMode(PowerMode::kPowerModeEmergencyThrottle);
  test::RunUntil([&] { return !metrics_.events().empty(); });
  // Cleared again so that the next wait can end only with a metric recorded after the pipes are
  // closed.
  ClearRecords();
  const base::TimeTicks closed = base::TimeTicks::Now();
  power_service_->CloseAll();
  test::RunUntil([&] { return !metrics_.events().empty(); });
  EXPECT_LE(base::TimeTicks::Now() - closed, test::kAtOnce);
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Lost connection to the power service, "
                           "reconnecting."));
  EXPECT_EQ(power_service_->binds, 2);
  // The current mode is handled again; the pogo state was kept.
  EXPECT_EQ(TakeStatuses(), Strings{"12/false"});
  // The thermal flag was already off, so SetPogoConnection returned before reaching the docking
  // manager.
  EXPECT_TRUE(docking_.calls().empty());
}

// The service accepts each pipe and closes it at once. No mode ever arrives to reset the backoff,
// so the gaps between binds must grow.
TEST_F(UsbDockPowerObserverTest, RefusingServiceIsAskedLessAndLessOften) {
  test::RecordingService refusing;
  refusing.on_bind = base::BindRepeating(
      [](test::RecordingService* service) { service->pipes.clear(); },
      &refusing);
  service_connector_->RegisterService(test::FakePowerService::kName, &refusing);
  observer_ = std::make_unique<UsbDockPowerObserver>(
      mojo_connector_.get(), &docking_, router_.get(), &reboots_, &audio_,
      &metrics_);
  std::vector<base::TimeTicks> bind_times;
  // Waits for one bind at a time, so each gets its own time stamp; ten of them give nine gaps.
  for (size_t binds = 1; binds <= 10; ++binds) {
    test::RunUntil([&] { return refusing.binds.size() >= binds; });
    bind_times.push_back(base::TimeTicks::Now());
  }
  test::ExpectBackOff(bind_times);
  // Stops the reconnecting before |refusing|, a local, is destroyed.
  observer_.reset();
}

// Uses a broker of its own at a separate path, so it can be restarted without touching the
// fixture's. Both sides connect by path and can find the new broker there.
TEST_F(UsbDockPowerObserverTest, BrokerResetConnectsAgain) {
  const std::string path = broker_dir_.GetPath().Append("restarting").value();
  auto broker = std::make_unique<ExternalMojoBroker>(path);
  std::unique_ptr<ExternalConnector> observer_connector =
      test::ConnectTo(path);
  std::unique_ptr<ExternalConnector> service_connector = test::ConnectTo(path);
  test::FakePowerService service(service_connector.get());
  observer_ = std::make_unique<UsbDockPowerObserver>(
      observer_connector.get(), &docking_, router_.get(), &reboots_, &audio_,
      &metrics_);
  test::RunUntil([&] { return service.binds == 1; });

  base::test::ScopedLogCapture log;
  // The old broker goes before the new one is built: assigning directly would have both at the
  // same path for a moment.
  broker.reset();
  broker = std::make_unique<ExternalMojoBroker>(path);
  // A second bind needs both sides back: the service registered again and the observer connected
  // again.
  test::RunUntil([&] { return service.binds == 2; });
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Mojo broker connection reset."));
  // The observer holds a raw pointer to |observer_connector|, a local that would be gone before
  // the fixture's destructor runs.
  observer_.reset();
}

}  // namespace
}  // namespace ondrel
