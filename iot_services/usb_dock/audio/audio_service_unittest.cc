#include "iot_services/usb_dock/audio/audio_service.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/run_loop.h"
#include "base/strings/string_util.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "device/clock_source/test/test_state_monitor.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/metrics/metrics_logger.h"
#include "iot_services/usb_dock/audio/audio_service_test_support.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::LogLines;

// Metrics as "name" or "name=value", each with the mock time it arrived
// at, in milliseconds from the test's start: "name=value@ms".
class TimedMetricsLogger : public MetricsLogger {
 public:
  // Now() must already be the mock clock here, so the fixture declares its task environment before
  // this logger.
  TimedMetricsLogger() : start_(base::TimeTicks::Now()) {}
  void RecordEvent(const std::string& name) override { Add(name); }
  void RecordEventWithValue(const std::string& name, int32_t value) override {
    Add(name + "=" + std::to_string(value));
  }
  std::vector<std::string> events;

 private:
  // An event 5 s into the test is kept as "name@5000". The zero point is the logger's
  // construction, and clearing the events does not move it.
  void Add(const std::string& event) {
    events.push_back(event + "@" +
                     std::to_string(
                         (base::TimeTicks::Now() - start_).InMilliseconds()));
  }
  const base::TimeTicks start_;
};

// The service with stand-ins for everything it drives; every sequence is
// the test's main thread, under mock time.
class AudioServiceTest : public testing::Test {
 protected:
  // The scratch directory must exist before MakeService, which hands its path to the uevent
  // monitor. The capture keeps the log lines of the set-up apart from those a test checks.
  AudioServiceTest() {
    EXPECT_TRUE(sys_.CreateUniqueTempDir());
    base::test::ScopedLogCapture quiet;
    MakeService();
  }
  ~AudioServiceTest() override {
    // The objects on "other" sequences are deleted by posted tasks.
    states_.reset();
    service_.reset();
    base::RunLoop().RunUntilIdle();
  }

  void MakeService() {
    auto main = base::SequencedTaskRunner::GetCurrentDefault();
    auto clock_factory = base::BindRepeating(
        [](CallLog* log, StateMonitor* monitor,
           base::scoped_refptr<base::SequencedTaskRunner>* slot) {
          // The slot belongs to the caller: the first call fills it with a runner and later calls
          // reuse that one.
          if (!*slot) *slot = base::SequencedTaskRunner::GetCurrentDefault();
          // The recording manager is bound under its own type first, then converted to a handle of
          // the base type the service expects.
          return base::SequenceBound<ClockAdjusterManager>(
              base::SequenceBound<RecordingClockAdjusterManager>(*slot, log,
                                                                 monitor));
        },
        &calls_, state_monitor_.get());
    auto control_factory = base::BindRepeating(
        [](CallLog* log, base::scoped_refptr<base::SequencedTaskRunner> runner)
            -> base::SequenceBound<AudioControl> {
          // The runner is the one the service passes in, so creation, calls and deletion of the
          // bridge are all tasks on it and keep their order.
          return base::SequenceBound<FakeAudioControl>(runner, log);
        },
        &calls_);
    // The delegate is ignored: this volume control reports no changes of its own.
    auto volume_factory = base::BindRepeating(
        [](CallLog* log, media::VolumeControl::Delegate*)
            -> std::unique_ptr<media::VolumeControl> {
          return std::make_unique<FakeVolumeControl>(log);
        },
        &calls_);
    auto sounds = std::make_unique<FakeSoundsManager>(&calls_);
    // The service owns the sounds manager. This plain pointer lets a test call Finish() and is
    // valid only as long as the service lives.
    sounds_ = sounds.get();
    // The sysfs tree is empty: nothing is reported at first but the
    // amplifier's being off.
    service_ = std::make_unique<AudioService>(
        nullptr,
        std::make_unique<AudioUeventMonitor>("/devices/amp", "", "", "",
                                             sys_.GetPath()),
        main, clock_factory, std::move(sounds), control_factory,
        volume_factory, &metrics_, state_monitor_.get());
    states_.emplace(service_->ObserveUsbAudioState());
    // Each change is noted as a number when the callback runs, so a call that passes through
    // several states leaves them all, such as 2, 1, 0 for a card removed while the host plays.
    // Unretained holds because the observer is a member of the fixture.
    states_->SetChangeCallback(base::BindRepeating(
        [](AudioServiceTest* self) {
          self->observed_.push_back(
              static_cast<int>(self->states_->ReadValue()));
        },
        base::Unretained(this)));
  }

  // Runs what was posted and returns the stand-ins' calls since the last
  // look.
  CallLog TakeCalls() {
    base::RunLoop().RunUntilIdle();
    // Leaves an empty list behind, so the next look starts from here.
    return std::exchange(calls_, {});
  }
  std::vector<int> TakeObserved() {
    base::RunLoop().RunUntilIdle();
    return std::exchange(observed_, {});
  }
  // The state records since the last look.
  std::vector<std::string> TakeRecords() {
    // The monitor returns its whole history, so records_seen_ marks where the last look ended:
    // with 3 seen and 5 in the history, the last 2 are returned. This helper does not spin the
    // loop, so records made by posted tasks need a TakeCalls or TakeObserved before it.
    std::vector<std::string> all = state_monitor_.History("DockAudio");
    std::vector<std::string> fresh(all.begin() + records_seen_, all.end());
    records_seen_ = all.size();
    return fresh;
  }
  // Forgets all traces so far, so that the next lists hold only what follows. The metrics' time
  // origin stays where it was.
  void Settle() {
    base::RunLoop().RunUntilIdle();
    TakeCalls();
    TakeObserved();
    TakeRecords();
    metrics_.events.clear();
  }

  // Looks up a single key without moving the mark TakeRecords uses, so both can be used in one
  // test.
  std::optional<std::string> Record(const std::string& key) {
    return state_monitor_.Value("DockAudio." + key);
  }

  // Declared first, so it is made before the members that read the clock or post tasks and is
  // destroyed after them.
  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO,
      base::test::TaskEnvironment::ThreadingMode::MAIN_THREAD_ONLY};
  base::ScopedTempDir sys_;
  TestStateMonitor state_monitor_;
  TimedMetricsLogger metrics_;
  CallLog calls_;
  FakeSoundsManager* sounds_ = nullptr;
  std::unique_ptr<AudioService> service_;
  std::optional<ondrel::Observer<UsbAudioState>> states_;
  std::vector<int> observed_;
  size_t records_seen_ = 0;
};

// One call in a given situation: the states observers hear, the calls
// that reach the bridge, clock, volume and sounds stand-ins, the state
// records, whether the buffer control then samples, and whether the
// amplifier enters power save 5 s later.
struct TransitionCase {
  // Becomes part of the gtest name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  // 0 is no sound card, 1 card configured, 2 host connected, 3 host playing.
  int initial;        // USB audio state before the call.
  bool amp_on;
  // Needs amp_on as well, since Play is refused while the amplifier is off.
  bool earcon;        // An earcon plays.
  // Must match a key in AudioServiceTransitionTest::Call letter for letter.
  const char* call;   // Configured, Removed, Connection(b), Playback(b), Sof(b)
  // The states passed through, in order and without the initial one. Empty means that observers
  // hear nothing.
  std::vector<int> states;
  CallLog calls;
  std::vector<std::string> records;
  // "none" means there is no buffer control at all, as without a sound card; "idle" means there is
  // one that does not sample.
  const char* buffer;  // "none", "idle" or "sampling".
  bool power_save_after_5s;
};

// Test names and failures show the case by its name.
void PrintTo(const TransitionCase& c, std::ostream* os) { *os << c.name; }

// The clock manager is made before the bridge, and they go in the opposite order. The table holds
// both orders fixed.
const CallLog kCreate = {"clock.created", "bridge.created"};
const CallLog kDrop = {"bridge.destroyed", "clock.destroyed"};

// Strings lists together in the given order, so a row can mix the shared lists above with calls
// written out in braces.
CallLog Join(std::initializer_list<CallLog> parts) {
  CallLog all;
  for (const CallLog& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A call that skips levels takes each on the way. Playback(true) with no card passes 1, 2 and 3:
// the clock manager and bridge are created, the clock starts, then the bridge starts, the
// amplifier leaves power save and buffer-level recovery goes on. Taking levels away runs the other
// way: removing the card while the host plays gives 2, 1, 0, with recovery off, the bridge stopped
// and the clock stopped before both objects are destroyed. A call for a level already reached
// changes nothing.
const TransitionCase kTransitionCases[] = {
    {"ConfigureFromNothing", 0, true, false, "Configured", {1}, kCreate,
     {"SOUND_CARD: ->configured"}, "idle", false},
    {"ConfigureAgain", 2, true, false, "Configured", {}, {}, {}, "idle",
     false},
    {"RemoveNothing", 0, true, false, "Removed", {}, {}, {}, "none", false},
    {"RemoveIdleCard", 1, true, false, "Removed", {0}, kDrop,
     {"SOUND_CARD: configured->removed"}, "none", false},
    {"RemoveConnectedCard", 2, true, false, "Removed", {1, 0},
     Join({{"clock.Stop"}, kDrop}),
     {"HOST_CONNECTION: true->false", "SOUND_CARD: configured->removed"},
     "none", false},
    {"RemoveWhilePlaying", 3, true, false, "Removed", {2, 1, 0},
     Join({{"clock.SetBufferLevelRecovery(false)", "bridge.Stop",
            "clock.Stop"},
           kDrop}),
     {"HOST_PLAYBACK: true->false", "HOST_CONNECTION: true->false",
      "SOUND_CARD: configured->removed"},
     "none", true},
    {"ConnectFromNothing", 0, true, false, "Connection(true)", {1, 2},
     Join({kCreate, {"clock.Start"}}),
     {"SOUND_CARD: ->configured", "HOST_CONNECTION: ->true"}, "idle", false},
    {"Connect", 1, true, false, "Connection(true)", {2}, {"clock.Start"},
     {"HOST_CONNECTION: ->true"}, "idle", false},
    {"ConnectAgain", 3, true, false, "Connection(true)", {}, {}, {},
     "sampling", false},
    {"DisconnectUnconnected", 1, true, false, "Connection(false)", {}, {}, {},
     "idle", false},
    {"Disconnect", 2, true, false, "Connection(false)", {1}, {"clock.Stop"},
     {"HOST_CONNECTION: true->false"}, "idle", false},
    {"DisconnectWhilePlaying", 3, true, false, "Connection(false)", {2, 1},
     {"clock.SetBufferLevelRecovery(false)", "bridge.Stop", "clock.Stop"},
     {"HOST_PLAYBACK: true->false", "HOST_CONNECTION: true->false"}, "idle",
     true},
    {"PlayFromNothing", 0, true, false, "Playback(true)", {1, 2, 3},
     Join({kCreate,
           {"clock.Start", "bridge.Start", "volume.SetPowerSave(false)",
            "clock.SetBufferLevelRecovery(true)"}}),
     {"SOUND_CARD: ->configured", "HOST_CONNECTION: ->true",
      "HOST_PLAYBACK: ->true"},
     "sampling", false},
    {"PlayFromConfigured", 1, true, false, "Playback(true)", {2, 3},
     {"clock.Start", "bridge.Start", "volume.SetPowerSave(false)",
      "clock.SetBufferLevelRecovery(true)"},
     {"HOST_CONNECTION: ->true", "HOST_PLAYBACK: ->true"}, "sampling", false},
    {"Play", 2, true, false, "Playback(true)", {3},
     {"bridge.Start", "volume.SetPowerSave(false)",
      "clock.SetBufferLevelRecovery(true)"},
     {"HOST_PLAYBACK: ->true"}, "sampling", false},
    {"PlayAgain", 3, true, false, "Playback(true)", {}, {}, {}, "sampling",
     false},
    {"StopWhileIdle", 2, true, false, "Playback(false)", {}, {}, {}, "idle",
     false},
    {"Stop", 3, true, false, "Playback(false)", {2},
     {"clock.SetBufferLevelRecovery(false)", "bridge.Stop"},
     {"HOST_PLAYBACK: true->false"}, "idle", true},
    {"SofEnabledFromNothing", 0, true, false, "Sof(true)", {1, 2},
     Join({kCreate, {"clock.Start"}}),
     {"SOUND_CARD: ->configured", "HOST_CONNECTION: ->true",
      "SOF_IRQ_STATUS: ->true"},
     "idle", false},
    {"SofDisabledWhilePlaying", 3, true, false, "Sof(false)", {2, 1},
     {"clock.SetBufferLevelRecovery(false)", "bridge.Stop", "clock.Stop"},
     {"HOST_PLAYBACK: true->false", "HOST_CONNECTION: true->false",
      "SOF_IRQ_STATUS: ->false"},
     "idle", true},
    {"SofDisabledWithoutCard", 0, true, false, "Sof(false)", {}, {},
     {"SOF_IRQ_STATUS: ->false"}, "none", false},
    // The amplifier off: the state follows the host, nothing else does.
    {"PlayWithAmpOff", 2, false, false, "Playback(true)", {3}, {},
     {"HOST_PLAYBACK: ->true"}, "idle", false},
    {"StopWithAmpOff", 3, false, false, "Playback(false)", {2}, {},
     {"HOST_PLAYBACK: true->false"}, "idle", false},
    // During an earcon only the bridge follows the host.
    {"PlayDuringEarcon", 2, true, true, "Playback(true)", {3},
     {"bridge.Start"}, {"HOST_PLAYBACK: ->true"}, "idle", false},
    {"StopDuringEarcon", 3, true, true, "Playback(false)", {2},
     {"bridge.Stop"}, {"HOST_PLAYBACK: true->false"}, "sampling", false},
};

// Adds the lookup from a call's name in the table to the service method it stands for.
class AudioServiceTransitionTest
    : public AudioServiceTest,
      public testing::WithParamInterface<TransitionCase> {
 protected:
  void Call(const std::string& call) {
    const std::map<std::string, std::function<void()>> calls = {
        {"Configured", [&] { service_->OnSoundCardConfigured(); }},
        {"Removed", [&] { service_->OnSoundCardRemoved(); }},
        {"Connection(true)", [&] { service_->OnHostConnection(true); }},
        {"Connection(false)", [&] { service_->OnHostConnection(false); }},
        {"Playback(true)", [&] { service_->OnHostPlayback(true); }},
        {"Playback(false)", [&] { service_->OnHostPlayback(false); }},
        {"Sof(true)", [&] { service_->OnSofIrqStatus(true); }},
        {"Sof(false)", [&] { service_->OnSofIrqStatus(false); }},
    };
    // at() does not accept an unknown key, so a misspelt call in the table fails instead of
    // passing as a call that does nothing.
    calls.at(call)();
  }
};

// Climbs to the initial state, makes the one call and compares each kind of trace with the row.
TEST_P(AudioServiceTransitionTest, Transition) {
  const TransitionCase& c = GetParam();
  {
    base::test::ScopedLogCapture quiet;
    // Comes before the host's events: playback that begins with the amplifier off is not sampled,
    // so another order would put the rows in a different starting state.
    if (c.amp_on) service_->OnAmpPoweredOn();
    // Each line goes one level up, so an initial state of 2 runs the first two and has the card
    // configured and the host connected.
    if (c.initial >= 1) service_->OnSoundCardConfigured();
    if (c.initial >= 2) service_->OnHostConnection(true);
    if (c.initial >= 3) service_->OnHostPlayback(true);
    if (c.earcon) {
      ASSERT_TRUE(service_->Play(kEarconDocking));
    }
    // Any power-save period started so far runs out.
    task_environment_.FastForwardBy(AudioService::kPowerSaveDelay);
    // From here the lists hold the effects of the call alone. An amplifier left idle is in power
    // save by now, which is why the rows that start playback expect SetPowerSave(false).
    Settle();
    Call(c.call);
  }
  // Taken first because it spins the loop. TakeRecords, which does not, then sees the records of
  // posted tasks too.
  EXPECT_EQ(TakeObserved(), c.states);
  EXPECT_EQ(TakeCalls(), c.calls);
  EXPECT_EQ(TakeRecords(), c.records);
  // Null while there is no sound card, hence the check before sampling().
  AudioBufferControl* buffer = service_->audio_buffer_control_for_testing();
  const std::string sampling =
      !buffer ? "none" : buffer->sampling() ? "sampling" : "idle";
  EXPECT_EQ(sampling, c.buffer);
  task_environment_.FastForwardBy(AudioService::kPowerSaveDelay);
  // The list as a whole must be that one call: an empty list, or the call among others, counts as
  // no power save.
  EXPECT_EQ(TakeCalls() == CallLog{"volume.SetPowerSave(true)"},
            c.power_save_after_5s);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AudioServiceTransitionTest, testing::ValuesIn(kTransitionCases),
    [](const testing::TestParamInfo<TransitionCase>& info) {
      return std::string(info.param.name);
    });

// Checks each power event twice in a row, then power-on while the host already plays.
TEST_F(AudioServiceTest, AmplifierPower) {
  base::test::ScopedLogCapture log;
  service_->OnAmpPoweredOn();
  // 0 dB is the host level of a service that was given none.
  EXPECT_THAT(TakeCalls(), ElementsAre("volume.SetVolume(0 dB)"));
  EXPECT_THAT(TakeRecords(), ElementsAre("AmpPower: ->true"));
  // The repeated event only logs. The list taken next holds just the power-save call, so the
  // volume was not set a second time.
  service_->OnAmpPoweredOn();
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Amplifier powered on event is already handled"));
  // Idle for 5 s: power save.
  task_environment_.FastForwardBy(AudioService::kPowerSaveDelay);
  EXPECT_THAT(TakeCalls(), ElementsAre("volume.SetPowerSave(true)"));

  service_->OnAmpPoweredOff();
  EXPECT_THAT(TakeRecords(), ElementsAre("AmpPower: true->false"));
  // The only mock time that has passed is the 5 s of the power-save delay, hence 5000.
  EXPECT_THAT(metrics_.events,
              ElementsAre("Quillo.Platform.Amp.PoweredOff@5000"));
  service_->OnAmpPoweredOff();
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Amplifier powered off event is already handled"));

  // Powered on while the host plays: the bridge and the amplifier wake at
  // once, with the host volume set meanwhile.
  service_->SetVolumeDb(-20);
  // With the amplifier off this moves the state on but does not start the bridge. Settle then
  // drops the creation of the card's objects from the list.
  service_->OnHostPlayback(true);
  Settle();
  service_->OnAmpPoweredOn();
  // The level is in place before the bridge starts. It is the -20 dB set while the amplifier was
  // off.
  EXPECT_THAT(TakeCalls(), ElementsAre("volume.SetVolume(-20 dB)",
                                       "bridge.Start",
                                       "volume.SetPowerSave(false)"));
  task_environment_.FastForwardBy(AudioService::kPowerSaveDelay);
  // The host is playing, so no power-save period runs.
  EXPECT_THAT(TakeCalls(), IsEmpty());
  // As specified, the playback that began while the amplifier was off is
  // neither sampled nor given buffer-level recovery until the next start.
  EXPECT_FALSE(service_->audio_buffer_control_for_testing()->sampling());
}

// Follows the volume through an earcon: the level used for the earcon, a host level set meanwhile,
// and its return at the end.
TEST_F(AudioServiceTest, EarconAndVolume) {
  service_->OnAmpPoweredOn();
  service_->OnHostConnection(true);
  Settle();

  const std::optional<int> session = service_->Play(kEarconDocking);
  ASSERT_EQ(session, 1);
  // The sound starts at once; the posted preparation runs on the AudioIO
  // thread.
  EXPECT_THAT(TakeCalls(),
              ElementsAre("sounds.Play(1)", "bridge.SetEarconPlaying(true)",
                          "volume.SetPowerSave(false)",
                          "volume.SetVolume(-18 dB)"));
  EXPECT_EQ(Record("EARCON_PLAYBACK"), "true");

  // The new host level waits for the earcon's end.
  service_->SetVolumeDb(-10);
  // Only the record below changes at once; the amplifier stays at the earcon's -18 dB.
  EXPECT_THAT(TakeCalls(), IsEmpty());
  EXPECT_EQ(Record("HOST_VOLUME"), "-10");
  std::optional<float> volume;
  service_->GetVolumeDb(base::BindOnce(
      [](std::optional<float>* out, float db) { *out = db; }, &volume));
  // Called for its spinning of the loop, which delivers the reply; the calls themselves are
  // dropped.
  TakeCalls();
  // The answer is the host's level and not the -18 dB the amplifier has at this moment.
  EXPECT_EQ(volume, -10);

  service_->Stop(*session);
  // The host level returns before the bridge is told that the earcon is over.
  EXPECT_THAT(TakeCalls(), ElementsAre("sounds.Stop(1)",
                                       "volume.SetVolume(-10 dB)",
                                       "bridge.SetEarconPlaying(false)"));
  EXPECT_EQ(Record("EARCON_PLAYBACK"), "false");
  task_environment_.FastForwardBy(AudioService::kPowerSaveDelay);
  // The delay counts from the earcon's end, as the host is connected but not playing.
  EXPECT_THAT(TakeCalls(), ElementsAre("volume.SetPowerSave(true)"));

  // Outside an earcon a new level applies at once.
  service_->SetVolumeDb(-6.5f);
  EXPECT_THAT(TakeCalls(), ElementsAre("volume.SetVolume(-7 dB)"));
  EXPECT_EQ(Record("HOST_VOLUME"), "-6.5");
}

// Two earcons follow each other without a spin of the loop, so the first one's stop report arrives
// when the second is already the current session.
TEST_F(AudioServiceTest, ReplacedEarconsStopOnlyOnce) {
  // No sound card is configured in this test, so there is no bridge and the lists hold no bridge
  // calls.
  service_->OnAmpPoweredOn();
  Settle();
  ASSERT_EQ(service_->Play(kEarconFactoryResetCountdown), 1);
  // The second skips the preparation and replaces the first.
  ASSERT_EQ(service_->Play(kEarconFactoryResetStart), 2);
  // Both Play entries come first because the preparation is a posted task. It appears once, though
  // two earcons were started.
  EXPECT_THAT(TakeCalls(), ElementsAre("sounds.Play(2)", "sounds.Play(3)",
                                       "volume.SetPowerSave(false)",
                                       "volume.SetVolume(-18 dB)"));
  // The replaced sound's stop arrived: ignored. A stop of it too.
  service_->Stop(1);
  // Session 1 is no longer current, so its stop does not even reach the sounds manager.
  EXPECT_THAT(TakeCalls(), IsEmpty());
  EXPECT_EQ(Record("EARCON_PLAYBACK"), "true");
  // Ends session 2 as a sound that played out, without a Stop call from the service.
  sounds_->Finish();
  EXPECT_THAT(TakeCalls(), ElementsAre("volume.SetVolume(0 dB)"));
  EXPECT_EQ(Record("EARCON_PLAYBACK"), "false");
  // A finished session is tolerated.
  service_->Stop(2);
  EXPECT_THAT(TakeCalls(), IsEmpty());
}

// A Play that starts no sound (an unknown id) leaves everything as it was.
TEST_F(AudioServiceTest, PlayWithoutSessionUndoesItsPreparation) {
  service_->OnAmpPoweredOn();
  service_->OnHostConnection(true);
  Settle();
  EXPECT_EQ(service_->Play(7), std::nullopt);
  EXPECT_THAT(TakeCalls(),
              ElementsAre("sounds.Play(7)", "bridge.SetEarconPlaying(true)",
                          "volume.SetPowerSave(false)",
                          "volume.SetVolume(-18 dB)", "volume.SetVolume(0 dB)",
                          "bridge.SetEarconPlaying(false)"));
  // EARCON_PLAYBACK is not recorded, not even as a change to true and back.
  EXPECT_THAT(TakeRecords(), IsEmpty());
  // The power-save period starts again.
  task_environment_.FastForwardBy(AudioService::kPowerSaveDelay);
  EXPECT_THAT(TakeCalls(), ElementsAre("volume.SetPowerSave(true)"));

  // While the host plays, power save is not touched either way.
  service_->OnHostPlayback(true);
  // Drops the calls that started the bridge and woke the amplifier for the playback.
  Settle();
  EXPECT_EQ(service_->Play(7), std::nullopt);
  EXPECT_THAT(TakeCalls(),
              ElementsAre("sounds.Play(7)", "bridge.SetEarconPlaying(true)",
                          "volume.SetVolume(-18 dB)", "volume.SetVolume(0 dB)",
                          "bridge.SetEarconPlaying(false)"));
  task_environment_.FastForwardBy(AudioService::kPowerSaveDelay);
  // The undoing must not start a power-save period here, or the amplifier would go to sleep under
  // the host's playback.
  EXPECT_THAT(TakeCalls(), IsEmpty());
}

// A refused Play during an earcon must not run the undoing of a failed start, which would end the
// current earcon's volume early.
TEST_F(AudioServiceTest, UnknownSoundDuringAnEarconKeepsItsSession) {
  service_->OnAmpPoweredOn();
  Settle();
  ASSERT_EQ(service_->Play(kEarconStartUp), 1);
  TakeCalls();
  EXPECT_EQ(service_->Play(-1), std::nullopt);
  // Neither preparation nor undoing: the earcon under way keeps its -18 dB.
  EXPECT_THAT(TakeCalls(), ElementsAre("sounds.Play(-1)"));
  // The earcon still stops, and reports its end, as its own session.
  service_->Stop(1);
  EXPECT_THAT(TakeCalls(),
              ElementsAre("sounds.Stop(1)", "volume.SetVolume(0 dB)"));
  EXPECT_EQ(Record("EARCON_PLAYBACK"), "false");
  // And the amplifier's power-off finds no earcon to stop.
  service_->OnAmpPoweredOff();
  // Had the session been kept after its stop, this list would hold "sounds.Stop(1)", as it does
  // when the power goes during an earcon.
  EXPECT_THAT(TakeCalls(), IsEmpty());
}

// Losing the amplifier ends the earcon from the service's side, before the player reports
// anything.
TEST_F(AudioServiceTest, AmplifierPowerOffDuringAnEarcon) {
  service_->OnAmpPoweredOn();
  // A configured card is enough for the bridge to exist, so its calls show in the lists although
  // no host is connected.
  service_->OnSoundCardConfigured();
  Settle();
  ASSERT_EQ(service_->Play(kEarconDocking), 1);
  TakeCalls();
  TakeRecords();
  base::test::ScopedLogCapture log;
  service_->OnAmpPoweredOff();
  // No volume call is among these: the host level is not put back on an amplifier that is off.
  EXPECT_THAT(TakeCalls(), ElementsAre("sounds.Stop(1)",
                                       "bridge.SetEarconPlaying(false)",
                                       "bridge.Stop"));
  // The player's stop report finds EARCON_PLAYBACK already false and adds no second record.
  EXPECT_THAT(TakeRecords(), ElementsAre("AmpPower: true->false",
                                         "EARCON_PLAYBACK: true->false"));
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Amplifier had been powered off before session=1 "
                           "stopped."));
  // The player's own stop report, arriving later, changes nothing.
  EXPECT_THAT(TakeRecords(), IsEmpty());
  EXPECT_EQ(service_->Play(kEarconDocking), std::nullopt);
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Amplifier is powered off. Sound will not be "
                           "played."));
}

TEST_F(AudioServiceTest, RequestsWhileTheAmplifierIsOff) {
  base::test::ScopedLogCapture log;
  std::optional<float> volume;
  // The loop is not spun between this call and the check, so the reply has to run inside the call.
  // It is a fixed 0 while the amplifier is off and not the stored level.
  service_->GetVolumeDb(base::BindOnce(
      [](std::optional<float>* out, float db) { *out = db; }, &volume));
  EXPECT_EQ(volume, 0);  // At once.
  // Stored and recorded despite the warning; it only does not reach the amplifier yet.
  service_->SetVolumeDb(-12);
  EXPECT_EQ(Record("HOST_VOLUME"), "-12");
  EXPECT_THAT(
      LogLines(log),
      ElementsAre("WARNING: Amplifer is powered off. Cannot get volume dB, "
                  "returning 0.",
                  "WARNING: Amplifier is powered off. Cannot set volume dB"));
  // The level set meanwhile is the one the amplifier starts with.
  service_->OnAmpPoweredOn();
  // One entry only: the level set while the power was off made no call of its own.
  EXPECT_THAT(TakeCalls(), ElementsAre("volume.SetVolume(-12 dB)"));
}

// A level that is not a number, or is infinite, must leave the stored level, the record and the
// amplifier as they were.
TEST_F(AudioServiceTest, NonFiniteVolumesAreRefused) {
  service_->OnAmpPoweredOn();
  // A level other than the default of 0, so the checks below can tell a kept level from a reset
  // one.
  service_->SetVolumeDb(-3);
  Settle();
  base::test::ScopedLogCapture log;
  for (float db : {std::numeric_limits<float>::quiet_NaN(),
                   std::numeric_limits<float>::infinity(),
                   -std::numeric_limits<float>::infinity()}) {
    service_->SetVolumeDb(db);
  }
  EXPECT_THAT(TakeCalls(), IsEmpty());
  EXPECT_EQ(Record("HOST_VOLUME"), "-3");
  EXPECT_THAT(LogLines(log),
              ElementsAre("ERROR: Refusing a host volume of nan dB",
                          "ERROR: Refusing a host volume of inf dB",
                          "ERROR: Refusing a host volume of -inf dB"));
  std::optional<float> volume;
  service_->GetVolumeDb(base::BindOnce(
      [](std::optional<float>* out, float db) { *out = db; }, &volume));
  TakeCalls();
  // The answer is still the last level that was accepted.
  EXPECT_EQ(volume, -3);
}

// Makes the same requests without a sound card and with one, since the objects behind them exist
// only while a card does.
TEST_F(AudioServiceTest, ClockBridgeAndBufferControls) {
  // Without a sound card: each refused with its error.
  {
    base::test::ScopedLogCapture log;
    service_->SetClockAdjusterStatus(ClockAdjusterStatus::DRY);
    service_->SaveTimestampsForDebugging(base::FilePath("/tmp/ts"),
                                         base::Seconds(10));
    service_->ReleaseUsbAudioForDebugging(true);
    EXPECT_EQ(service_->GetBufferSize(), std::nullopt);
    EXPECT_EQ(service_->GetRealtimeDelay(), std::nullopt);
    EXPECT_EQ(service_->GetAverageDelay(), std::nullopt);
    EXPECT_EQ(service_->GetInitialDelay(), std::nullopt);
    EXPECT_FALSE(service_->SetInitialDelay(base::Milliseconds(10)));
    // Without a card this is dropped with no log line. The five buffer errors expected below
    // belong to the four getters and SetInitialDelay.
    service_->OnAudioBufferDelayComputed(4000);
    const std::string kNoBuffer = "ERROR: AudioBufferControl does not exist.";
    EXPECT_THAT(
        LogLines(log),
        ElementsAre("ERROR: ClockAdjusterManager does not exist. Cannot set "
                    "|clock_adjuster_status|",
                    "ERROR: ClockAdjusterManager does not exist. Cannot save "
                    "timestamps.",
                    "ERROR: AudioControl does not exist. Cannot release USB "
                    "audio.",
                    kNoBuffer, kNoBuffer, kNoBuffer, kNoBuffer, kNoBuffer));
    EXPECT_THAT(TakeCalls(), IsEmpty());
  }
  // With one, posted to their objects.
  service_->OnSoundCardConfigured();
  // Takes the creation of the clock manager and the bridge out of the list, so only the forwarded
  // calls remain.
  Settle();
  service_->SetClockAdjusterStatus(ClockAdjusterStatus::DRY);
  service_->SaveTimestampsForDebugging(base::FilePath("/tmp/ts"),
                                       base::Seconds(10));
  service_->ReleaseUsbAudioForDebugging(true);
  service_->OnAudioBufferDelayComputed(4000);
  // The calls for the clock and the bridge arrive interleaved in the order they were made, since
  // both run on the same thread here.
  EXPECT_THAT(TakeCalls(),
              ElementsAre("clock.SetStatus(DRY)",
                          "clock.SaveTimestampsForDebugging(/tmp/ts, 10 s)",
                          "bridge.SetReleasedForDebugging(true)",
                          "clock.OnAudioBufferDelayComputed(4000)"));
}

// The clock manager's sequence is made once and reused by every card.
TEST_F(AudioServiceTest, ClockSequenceIsReused) {
  // The fixture's service is replaced by a local one with its own factories. sounds_ must not be
  // used after this, as its object went with the service.
  service_.reset();
  int made = 0;
  auto factory = base::BindRepeating(
      [](int* made, CallLog* log, StateMonitor* monitor,
         base::scoped_refptr<base::SequencedTaskRunner>* slot) {
        // The service passes the same slot for each card. The first call finds it empty, makes the
        // sequence and counts it; the second and third find it filled.
        if (!*slot) {
          ++*made;
          *slot = base::SequencedTaskRunner::GetCurrentDefault();
        }
        return base::SequenceBound<ClockAdjusterManager>(
            base::SequenceBound<RecordingClockAdjusterManager>(*slot, log,
                                                               monitor));
      },
      &made, &calls_, state_monitor_.get());
  base::test::ScopedLogCapture quiet;
  // Reads its sysfs state from the same empty tree, with no uevent paths at all. The empty handle
  // from the control factory stands for a dock without a control path.
  AudioService service(
      nullptr,
      std::make_unique<AudioUeventMonitor>("", "", "", "", sys_.GetPath()),
      base::SequencedTaskRunner::GetCurrentDefault(), factory,
      std::make_unique<FakeSoundsManager>(&calls_),
      base::BindRepeating(
          [](base::scoped_refptr<base::SequencedTaskRunner>)
              -> base::SequenceBound<AudioControl> { return {}; }),
      base::BindRepeating([](media::VolumeControl::Delegate*)
                              -> std::unique_ptr<media::VolumeControl> {
        // No amplifier is powered on in this test, so it needs no volume control.
        return nullptr;
      }),
      &metrics_, state_monitor_.get());
  for (int i = 0; i < 3; ++i) {
    service.OnSoundCardConfigured();
    service.OnSoundCardRemoved();
  }
  // The factory counts as it is called and not in a posted task, so the loop need not run first.
  EXPECT_EQ(made, 1);
  // Without a control path the bridge is never made, and its calls are
  // skipped.
  service.OnHostPlayback(true);
  // The playback event has configured a card again, so the error comes from the bridge's absence
  // and not from a missing card.
  service.ReleaseUsbAudioForDebugging(false);
  EXPECT_TRUE(quiet.Contains(
      logging::LOGGING_ERROR,
      "AudioControl does not exist. Cannot release USB audio."));
}

// Underruns: a script of reports with mock times, the classification the
// log gives them and the report that follows. Steps: "P" host playback
// starts, "S" it stops, "U" an underrun, "O" the amplifier powers off;
// each after the given milliseconds.
struct UnderrunCase {
  const char* name;
  // Each number is the wait since the step before it, not a time from the start: {1000, 'U'},
  // {2000, 'U'} puts underruns at 1000 and 3000 ms.
  std::vector<std::pair<int, char>> script;
  // With their severity in front, and only the lines that contain "underrun".
  std::vector<std::string> logs;
  std::vector<std::string> metrics;  // "name=value@ms" from the start.
};

// Test names and failures show the case by its name.
void PrintTo(const UnderrunCase& c, std::ostream* os) { *os << c.name; }

// Logged at once for each underrun during playback. Whether it counts is settled only when the
// host stops or the report is sent.
const char kDuring[] = "ERROR: An underrun happened during the host playback.";
// Logged at the stop, in addition to the line above, once for each underrun that is taken out of
// the count.
const char kBeforeStop[] =
    "WARNING: A previous underrun happened just before the host stopped.";
const char kAfterStop[] =
    "WARNING: An underrun happened just after the host stopped.";
const char kIdle[] = "WARNING: An underrun happened when the host is idle.";

// A report goes out 60 s after the first underrun it counts. In the first row they come at 1000,
// 3000 and 73000 ms, so 2 are reported at 61000 and 1 at 133000. An underrun less than 100 ms
// before a stop is taken back: at 1000 and 1030 with the stop at 1080 both go, and no report
// follows; at 1000 and 1500 with the stop at 1550 the first stays. Exactly 100 ms is outside the
// window on either side of the stop.
const UnderrunCase kUnderrunCases[] = {
    {"CountedAndReportedAMinuteAfterTheFirst",
     {{0, 'P'}, {1000, 'U'}, {2000, 'U'}, {70000, 'U'}},
     {kDuring, kDuring,
      "INFO: Sending metrics with 2 underrun(s) in the last 60 s", kDuring,
      "INFO: Sending metrics with 1 underrun(s) in the last 60 s"},
     {"Platform.Audio.Bridge.Underrun=2@61000",
      "Platform.Audio.Bridge.Underrun=1@133000"}},
    {"BothJustBeforeTheStop",
     {{0, 'P'}, {1000, 'U'}, {30, 'U'}, {50, 'S'}},
     {kDuring, kDuring, kBeforeStop, kBeforeStop},
     {}},
    {"OnlyTheLastJustBeforeTheStop",
     {{0, 'P'}, {1000, 'U'}, {500, 'U'}, {50, 'S'}},
     {kDuring, kDuring, kBeforeStop,
      "INFO: Sending metrics with 1 underrun(s) in the last 60 s"},
     {"Platform.Audio.Bridge.Underrun=1@61000"}},
    {"ExactlyOneTenthBeforeTheStopCounts",
     {{0, 'P'}, {1000, 'U'}, {100, 'S'}},
     {kDuring, "INFO: Sending metrics with 1 underrun(s) in the last 60 s"},
     {"Platform.Audio.Bridge.Underrun=1@61000"}},
    {"JustAfterTheStop",
     {{0, 'P'}, {1000, 'S'}, {80, 'U'}},
     {kAfterStop},
     {}},
    {"IdleAfterTheStop",
     {{0, 'P'}, {1000, 'S'}, {150, 'U'}},
     {kIdle},
     {}},
    {"ExactlyOneTenthAfterTheStopIsIdle",
     {{0, 'P'}, {1000, 'S'}, {100, 'U'}},
     {kIdle},
     {}},
    {"BeforeAnyPlayback", {{0, 'U'}}, {kIdle}, {}},
    {"AmplifierOff",
     {{0, 'P'}, {10, 'O'}, {10, 'U'}},
     {"WARNING: An underrun happened when the amplifier is powered off."},
     {"Quillo.Platform.Amp.PoweredOff@10"}},
};

class AudioServiceUnderrunTest
    : public AudioServiceTest,
      public testing::WithParamInterface<UnderrunCase> {};

TEST_P(AudioServiceUnderrunTest, Classifies) {
  const UnderrunCase& c = GetParam();
  service_->OnAmpPoweredOn();
  // With the host connected, 'P' and 'S' move just one level, between connected and playing.
  service_->OnHostConnection(true);
  Settle();
  base::test::ScopedLogCapture log;
  for (const auto& [delay_ms, step] : c.script) {
    // The wait comes before the step, so a first entry of 0 acts at the script's start.
    task_environment_.FastForwardBy(base::Milliseconds(delay_ms));
    switch (step) {
      case 'P':
        service_->OnHostPlayback(true);
        break;
      case 'S':
        service_->OnHostPlayback(false);
        break;
      case 'U':
        service_->OnUnderrun();
        break;
      case 'O':
        service_->OnAmpPoweredOff();
        break;
    }
  }
  // Longer than the 60 s report period, so a report still pending after the last step is sent
  // before the checks. The latest in the table is due at 133 s.
  task_environment_.FastForwardBy(base::Minutes(3));
  std::vector<std::string> lines;
  for (const std::string& line : LogLines(log)) {
    // The search is case-sensitive and drops the service's other lines, such as those for state
    // changes.
    if (line.find("underrun") != std::string::npos) lines.push_back(line);
  }
  EXPECT_EQ(lines, c.logs);
  // No time passed before the script: its times are the metrics' times.
  EXPECT_EQ(metrics_.events, c.metrics);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AudioServiceUnderrunTest, testing::ValuesIn(kUnderrunCases),
    [](const testing::TestParamInfo<UnderrunCase>& info) {
      return std::string(info.param.name);
    });

// Enabled and disabled reports have periods of their own, each sending one event at its end
// however many reports fell into it.
TEST_F(AudioServiceTest, BrownoutReportsAreDebounced) {
  // Enabled at 0, 0.5, 1, 2 and 2.9 s make one event 3 s after the first;
  // a disabled one at 1 s counts apart; enabled again at 3.5 s starts a new
  // period.
  const struct {
    // Measured from the test's start, unlike the waits in the underrun scripts, so the entries
    // must be in order of time.
    int at_ms;
    bool enabled;
  } kReports[] = {{0, true},    {500, true},  {1000, true}, {1000, false},
                  {2000, true}, {2900, true}, {3500, true}};
  int now_ms = 0;
  for (const auto& report : kReports) {
    // Turns the absolute time into a step: from 500 to 1000 it advances 500 ms, and between the
    // two reports at 1000 it does not advance.
    task_environment_.FastForwardBy(base::Milliseconds(report.at_ms - now_ms));
    now_ms = report.at_ms;
    service_->OnAmpBrownout(report.enabled);
  }
  // Lets the last period, begun at 3500 ms, run out at 6500 ms, and shows that nothing more
  // follows.
  task_environment_.FastForwardBy(base::Seconds(10));
  // Each event comes 3000 ms after the report that opened its period: 0 gives 3000, the disabled
  // one at 1000 gives 4000 and 3500 gives 6500.
  EXPECT_THAT(metrics_.events,
              ElementsAre("Quillo.Platform.Amp.Brownout.Enabled@3000",
                          "Quillo.Platform.Amp.Brownout.Disabled@4000",
                          "Quillo.Platform.Amp.Brownout.Enabled@6500"));
  // The records are not debounced: they follow the value at once and skip repeats. It turns true
  // at 0, false at 1000 and true at 2000 ms; the other reports repeat the value in place.
  EXPECT_THAT(TakeRecords(),
              ElementsAre("AmpBrownout: ->true", "AmpBrownout: true->false",
                          "AmpBrownout: false->true"));
}

}  // namespace
}  // namespace ondrel
