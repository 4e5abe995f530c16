/*
 * Drives the monitor through timed changes of its three inputs on a mock clock, then compares the
 * recorded metrics, the audio calls and the log lines with what is expected. Most scenarios are
 * rows of one table played by a shared loop on a single fixture, so the loop has to bring the
 * fakes and inputs back to their starting values between rows. Separate tests check the table of
 * valid chords, repeated values and the path from a link event through the real router.
 */
#include "iot_services/usb_dock/docking/usb_connection_monitor.h"

#include <memory>
#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "gtest/gtest.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/usb_dock/audio/fake_audio_service.h"
#include "iot_services/usb_dock/link/fake_dockd_connector.h"

namespace ondrel {
namespace {

using Chord = UsbConnectionMonitor::StateChord;

// The trailing "=" matches the "name=value" form in which the fake logger lists its events.
constexpr char kNotAgreed[] = "Quillo.Platform.Usb.ConnectionStateNotAgreed=";
constexpr char kConnectionDelay[] =
    "Quillo.Platform.Usb.Audio.ConnectionAfterDockingDelay=";
constexpr char kPlaybackDelay[] =
    "Quillo.Platform.Usb.Audio.PlaybackAfterConnectionDelay=";

std::string Metric(const char* prefix, int value) {
  return prefix + std::to_string(value);
}

// One input at a time after the start: 'a' the USB audio state, 'd' the
// docking state, 'p' the router's link state.
struct Step {
  // Counted from start_, not from the previous step, so steps must be in ascending order.
  int at_ms;
  char input;
  int value;
};

class UsbConnectionMonitorTest : public ::testing::Test {
 protected:
  void CreateMonitor(bool with_audio) {
    audio_observer_ = std::make_unique<Observer<UsbAudioState>>(
        audio_.ObserveUsbAudioState());
    docking_observer_ =
        std::make_unique<Observer<DockingState>>(docking_.Observe());
    monitor_ = std::make_unique<UsbConnectionMonitor>(
        &metrics_, &router_, *audio_observer_, *docking_observer_,
        with_audio ? &audio_ : nullptr);
    // The mock clock runs on from case to case, so each monitor gets its own zero point.
    start_ = base::TimeTicks::Now();
    env_.RunUntilIdle();
  }

  void Play(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      // Advances by the remaining gap: from a step at 200 to one at 1500 that is 1300 ms. Timers
      // due by then fire before the step is applied, so a countdown ending at 2000 beats a change
      // made at 2000.
      env_.FastForwardBy(start_ + base::TimeDelta::FromMilliseconds(step.at_ms) -
                         base::TimeTicks::Now());
      switch (step.input) {
        case 'a':
          audio_.SetUsbAudioState(static_cast<UsbAudioState>(step.value));
          break;
        case 'd':
          docking_.SetValue(static_cast<DockingState>(step.value));
          break;
        case 'p':
          // Calls the monitor directly, so the router's own link state stays as it was.
          monitor_->OnConnectionChange(
              static_cast<ProtocolConnectionState>(step.value), false);
          break;
      }
      // Runs what the step has posted, so that the monitor handles the change at this step's time
      // and not at the next one's.
      env_.RunUntilIdle();
    }
  }

  // Comes first because the members below may use its clock and task runner; they are also
  // destroyed before it.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  FakeDockdConnector connector_;
  FakeMetricsLogger metrics_;
  // Takes pointers to the two fakes above, so it has to be declared after them.
  MessageRouter router_{&connector_, &metrics_};
  FakeAudioService audio_;
  Observable<DockingState> docking_{DockingState::Undocked};
  std::unique_ptr<Observer<UsbAudioState>> audio_observer_;
  std::unique_ptr<Observer<DockingState>> docking_observer_;
  std::unique_ptr<UsbConnectionMonitor> monitor_;
  base::TimeTicks start_;
};

// Tries all 72 combinations against a rule written separately from the monitor's table, so a
// missing or extra row shows up.
TEST(StateChordTest, ValidChords) {
  int valid = 0;
  for (int audio = 0; audio < 4; ++audio) {
    for (int docking = 0; docking < 3; ++docking) {
      for (int protocol = 0; protocol < 6; ++protocol) {
        const Chord chord{static_cast<UsbAudioState>(audio),
                          static_cast<DockingState>(docking),
                          static_cast<ProtocolConnectionState>(protocol)};
        // Gives 2 * 1 * 3 = 6 chords.
        const bool docked_side =
            audio >= 2 && docking == 1 && protocol >= 1 && protocol <= 3;
        // Gives 2 * 2 * 3 = 12 chords: protocol values 0, 4 and 5 all count as a link that is
        // down.
        const bool undocked_side = audio <= 1 && docking != 1 &&
                                   (protocol == 0 || protocol >= 4);
        EXPECT_EQ(chord.IsValid(), docked_side || undocked_side)
            << chord.ToString();
        valid += chord.IsValid();
      }
    }
  }
  EXPECT_EQ(valid, 18);
  // The three values differ (3, 2 and 4), so fields swapped in the text or in the number would be
  // caught.
  const Chord chord{UsbAudioState::kHostPlaying,
                    DockingState::DockedWithoutCharging,
                    ProtocolConnectionState::kSuspendedFromListening};
  EXPECT_EQ(chord.ToString(), "AudioState:3 DockingState:2 ProtocolState:4");
  EXPECT_EQ(chord.ToMetricValue(), 3 + 32 + 1024);
}

TEST_F(UsbConnectionMonitorTest, Scenarios) {
  struct Case {
    const char* name;
    bool with_audio;
    bool play_fails;
    std::vector<Step> steps;
    // Must leave time for the timers a case expects to fire, and end before those it does not. The
    // last case stops at 3100 because its change at 3000 makes the chord invalid, which would add
    // a metric at 5000.
    int run_until_ms;
    // Compared as a whole list, so order counts too: a host connecting at 2000 has the "not
    // agreed" event ahead of its delay.
    std::vector<std::string> metrics;
    std::vector<std::string> audio_calls;
    std::vector<std::string> logs;  // Each logged exactly once.
  };
  // Docked, the card configured and the link up: the host's audio connects
  // next.
  const std::vector<Step> kDockedAt0 = {{0, 'd', 1}, {100, 'a', 1},
                                        {200, 'p', 1}};
  // Added steps must come after 200 ms. The shared start is invalid from 0 ms on, so its countdown
  // ends at 2000 unless the host connects sooner.
  auto then = [&kDockedAt0](std::vector<Step> more) {
    std::vector<Step> steps = kDockedAt0;
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
  };
  // In the case with the held chord, the link comes up at 0 and audio changes at 1000 and 1900.
  // The metric is due at 2000 with 256; a countdown restarted at 1900 would end at 3900, after the
  // chord became valid at 2500, and record nothing. In the case without charging, the chord turns
  // invalid at 100 and is reported at 2100 as 2 + 32.
  const Case kCases[] = {
      {"host connects 1.5 s after docking: earcon 0.5 s later",
       true, false, then({{1500, 'a', 2}}), 5000,
       {Metric(kConnectionDelay, 1500)}, {"Play(1)"},
       {"Playing docking earcon.",
        "State chord is VALID. AudioState:2 DockingState:1 ProtocolState:1"}},
      {"host connects 1.999 s after docking: earcon", true, false,
       then({{1999, 'a', 2}}), 5000, {Metric(kConnectionDelay, 1999)},
       {"Play(1)"}, {}},
      {"host connects 2 s after docking: no earcon", true, false,
       then({{2000, 'a', 2}}), 5000,
       {Metric(kNotAgreed, 1 + 16 + 256), Metric(kConnectionDelay, 2000)}, {},
       {"Suppressed docking earcon, reason: connection did not happen "
        "shortly after docking.",
        "USB connection state NOT agreed. AudioState:1 DockingState:1 "
        "ProtocolState:1"}},
      {"host starts playing within the 0.5 s", true, false,
       then({{1000, 'a', 2}, {1200, 'a', 3}}), 5000,
       {Metric(kConnectionDelay, 1000), Metric(kPlaybackDelay, 200)}, {},
       {"Suppressed docking earcon, reason: audio state changed to 3."}},
      {"playback after the earcon stops the earcon", true, false,
       then({{1000, 'a', 2}, {2000, 'a', 3}}), 5000,
       {Metric(kConnectionDelay, 1000), Metric(kPlaybackDelay, 1000)},
       {"Play(1)", "Stop(1)"}, {}},
      {"undocked before the earcon is due", true, false,
       then({{1000, 'a', 2}, {1200, 'd', 0}}), 5000,
       {Metric(kConnectionDelay, 1000), Metric(kNotAgreed, 2 + 256)}, {},
       {"Suppressed the docking earcon, reason: the host is no longer "
        "connected or docked."}},
      {"earcon that does not start", true, true, then({{1000, 'a', 2}}), 5000,
       {Metric(kConnectionDelay, 1000)}, {"Play(1)"},
       {"Unable to play docking earcon, might because of amplifer shutdown "
        "or missing sound resource."}},
      {"without the audio control", false, false, then({{1000, 'a', 2}}),
       5000, {Metric(kConnectionDelay, 1000)}, {},
       {"Disabling docking earcon, |audio_service_| is null.",
        "Suppressed docking earcon, reason: |audio_service_| is null."}},
      {"invalid chord made valid within 2 s records nothing", true, false,
       {{0, 'p', 1}, {1999, 'p', 0}}, 6000, {}, {},
       {"State chord is INVALID. AudioState:0 DockingState:0 "
        "ProtocolState:1"}},
      {"invalid chord held: one metric, the countdown is not restarted",
       true, false,
       {{0, 'p', 1}, {1000, 'a', 1}, {1900, 'a', 0}, {2500, 'p', 0}}, 6000,
       {Metric(kNotAgreed, 256)}, {},
       {"USB connection state NOT agreed. AudioState:0 DockingState:0 "
        "ProtocolState:1"}},
      {"docked without charging with the host connected is invalid", true,
       false, {{0, 'a', 1}, {100, 'a', 2}, {200, 'd', 2}}, 6000,
       {Metric(kNotAgreed, 2 + 32)}, {}, {}},
      {"audio leaving the host while the earcon plays stops it", true, false,
       then({{1000, 'a', 2}, {3000, 'a', 1}}), 3100,
       {Metric(kConnectionDelay, 1000)}, {"Play(1)", "Stop(1)"}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Has to exist before CreateMonitor(), since the warning about a missing audio service is
    // logged in the constructor.
    base::test::ScopedLogCapture log;
    metrics_.Clear();
    audio_.ClearCalls();
    audio_.play_succeeds = !c.play_fails;
    // Restarts the ids so that "Stop(1)" is right in every row, whatever earlier rows have played.
    audio_.next_playback_id = 1;
    CreateMonitor(c.with_audio);
    Play(c.steps);
    // Runs from the last step to the end of the case, letting the earcon and the countdown fire.
    env_.FastForwardBy(start_ + base::TimeDelta::FromMilliseconds(
                                    c.run_until_ms) -
                       base::TimeTicks::Now());
    EXPECT_EQ(metrics_.events(), c.metrics);
    EXPECT_EQ(audio_.calls(), c.audio_calls);
    for (const std::string& line : c.logs)
      EXPECT_EQ(log.CountContaining(line), 1u) << line;
    // The monitor goes first, so that putting the inputs back is not seen as a change and logs
    // nothing. The next monitor then starts from a valid chord.
    monitor_.reset();
    audio_.SetUsbAudioState(UsbAudioState::kNoSoundCard);
    docking_.SetValue(DockingState::Undocked);
    env_.RunUntilIdle();
  }
}

// The inputs start out equal to the default chord, so even the reads in the constructor change
// nothing.
TEST_F(UsbConnectionMonitorTest, UnchangedValuesLogNothing) {
  base::test::ScopedLogCapture log;
  CreateMonitor(true);
  // The router's own report of the current state, and repeats.
  monitor_->OnConnectionChange(ProtocolConnectionState::kDisconnected, true);
  docking_.SetValue(DockingState::Undocked);
  audio_.SetUsbAudioState(UsbAudioState::kNoSoundCard);
  // Well past the 2 s countdown, so one started by mistake would have left a metric.
  env_.FastForwardBy(base::TimeDelta::FromSeconds(5));
  EXPECT_EQ(log.CountContaining("State chord is"), 0u);
  EXPECT_TRUE(metrics_.events().empty());
}

TEST_F(UsbConnectionMonitorTest, FollowsTheRoutersLinkState) {
  CreateMonitor(true);
  router_.Start();
  // Capturing starts after the router, so the count at the end covers only what the link events
  // cause.
  base::test::ScopedLogCapture log;
  // The link comes up while the tablet is undocked without a sound card, so the new chord is
  // invalid.
  connector_.ReceiveLinkEvent(HostLinkEvent::kLinkUp);
  env_.RunUntilIdle();
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_INFO,
      "State chord is INVALID. AudioState:0 DockingState:0 ProtocolState:1"));

  // Gone with the monitor: no further reports reach it.
  monitor_.reset();
  connector_.ReceiveLinkEvent(HostLinkEvent::kLinkDown);
  env_.RunUntilIdle();
  // Still the one line from the link coming up: the destructor took the monitor off the router's
  // observer list.
  EXPECT_EQ(log.CountContaining("State chord is"), 1u);
}

}  // namespace
}  // namespace ondrel
