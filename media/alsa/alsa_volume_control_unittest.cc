/*
 * Checks the ALSA volume control from two sides: against teststand cards whose values the tests
 * read and change from outside, and against a mocked library for errors a card does not give on
 * demand. The card tests set command-line switches first and create the control afterwards,
 * because switches are read only at construction. They then drive it through the VolumeControl
 * interface and compare its answers with the card's values, the log and the recorded user actions.
 * Outside changes come back through a recording delegate, whose closure ends the waiting run loop.
 */
#include "media/alsa/alsa_volume_control.h"

#include <memory>
#include <string>
#include <vector>

#include "base/run_loop.h"
#include "base/test/metrics/user_action_tester.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "media/alsa/mock_alsa_wrapper.h"
#include "testing/alsa/teststand_state.h"

namespace ondrel::media {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgPointee;
using Values = alsa::ScopedTeststand::Values;

// The amplifier card of teststand.conf: "Master" is a stereo volume of
// -10239..0 (dB x 100 alike) with stereo switches; "Amp1" is a stereo
// switch, "Amp2" a mono one, "Broken" a switch whose writes fail.
constexpr char kAmpCard[] = "teststand_amp";

// Keeps the reports in order of arrival and can end one wait. The control holds a raw pointer to
// it, so it must outlive the control: the fixtures make it a member, while the tests keep the
// control in a local.
class RecordingDelegate : public VolumeControl::Delegate {
 public:
  void OnVolumeOrMuteChanged(float volume, bool muted) override {
    changes.push_back({volume, muted});
    // Moving the closure out leaves it null, so it runs at most once per wait. A report that
    // arrives while nobody waits is only recorded.
    if (quit) std::move(quit).Run();
  }
  struct Change {
    float volume;
    bool muted;
  };
  std::vector<Change> changes;
  base::OnceClosure quit;
};

class AlsaVolumeControlTest : public ::testing::Test {
 protected:
  void SetSwitch(const std::string& name, const std::string& value) {
    command_line_.GetProcessCommandLine()->AppendSwitchASCII(name, value);
  }

  // Goes through the factory, so the control gets its own ALSA library and talks to the teststand.
  // Call it after the last SetSwitch(), since later switches have no effect on it.
  std::unique_ptr<VolumeControl> CreateControl() {
    return VolumeControl::Create(&delegate_);
  }

  // Waits until the control reports a change of its elements.
  void WaitForChange() {
    // Only a report that arrives after the closure is set ends the loop. Callers therefore write
    // to the card and wait at once, running no tasks in between; a report delivered earlier would
    // leave the loop waiting for another one.
    base::RunLoop loop;
    delegate_.quit = loop.QuitClosure();
    loop.Run();
  }

  // Declared first, so it is destroyed last and the other members can rely on it. The IO main
  // thread can watch file descriptors, through which ALSA mixers signal their events. Mock time
  // lets the 300 s power save period pass without a real wait.
  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::MainThreadType::IO,
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  alsa::ScopedTeststand stand_;
  base::test::ScopedCommandLine command_line_;
  RecordingDelegate delegate_;
};

// Only the output device is named, and the volume, mute and idle devices all follow from it. The
// empty name between the two commas is dropped, so "Amp1,,Amp2" gives two elements.
TEST_F(AlsaVolumeControlTest, DevicesAndElementsFromSwitches) {
  SetSwitch("alsa-output-device", kAmpCard);
  SetSwitch("alsa-mute-device-name", "");  // Empty counts as absent.
  SetSwitch("alsa-amp-element-name", "Amp1,,Amp2");
  // The choices are logged during construction, so the capture has to exist before the control
  // does.
  base::test::ScopedLogCapture log;
  auto control = CreateControl();
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Volume device = teststand_amp, element = Master"));
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Mute device = teststand_amp, element = Master"));
  EXPECT_TRUE(
      log.Contains(logging::LOGGING_INFO,
                   "Idle device = teststand_amp, elements = [Amp1,Amp2]"));
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_INFO,
      "Opening mixer element \"Master\" on device \"teststand_amp\""));
}

// Walks through the fallbacks. On "teststand_mute" the volume element has no switch but "Mute"
// does, so "Mute" is taken. Where no usable switch is found, the volume element's name is kept and
// the warning tells at which step the search ended.
TEST_F(AlsaVolumeControlTest, ChoiceOfTheMuteElement) {
  const struct {
    const char* card;
    const char* volume_element;
    const char* expected;
    const char* warning;
  } kCases[] = {
      {"teststand_amp", "Master", "Master", nullptr},
      {"teststand_mute", "Master", "Mute", nullptr},
      {"teststand_nomute", "Master", "Master",
       "The default ALSA mixer does not have a playback switch and the "
       "fallback mute element does not have a playback switch, mute will "
       "not work."},
      {"teststand_amp", "Speaker", "Speaker",
       "The default ALSA mixer does not have a playback switch and a "
       "fallback mute element was not found, mute will not work."},
      {"teststand_amp", "Nothing", "Nothing",
       "The default ALSA mixer element does not exist."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.card) + " " + c.volume_element);
    // Restores the command line at the end of the iteration, so one case's switches do not reach
    // the next.
    base::test::ScopedCommandLine command_line;
    command_line.GetProcessCommandLine()->AppendSwitchASCII(
        "alsa-volume-device-name", c.card);
    command_line.GetProcessCommandLine()->AppendSwitchASCII(
        "alsa-volume-element-name", c.volume_element);
    base::test::ScopedLogCapture log;
    auto control = CreateControl();
    EXPECT_TRUE(log.Contains(
        logging::LOGGING_INFO,
        std::string("Mute device = ") + c.card + ", element = " + c.expected));
    // A null warning means that the case does not look for one, not that it proves the log free of
    // warnings.
    if (c.warning) {
      EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING, c.warning));
    }
  }
}

TEST_F(AlsaVolumeControlTest, VolumeAndDbMapping) {
  SetSwitch("alsa-output-device", kAmpCard);
  auto control = CreateControl();
  // -10239..0: 0.5 is -5119.5, which rounds away from zero to -5120.
  EXPECT_NEAR(0.499951f, control->RoundTripVolume(0.5f), 1e-6);
  EXPECT_FLOAT_EQ(0.0f, control->RoundTripVolume(-1.0f));
  EXPECT_FLOAT_EQ(1.0f, control->RoundTripVolume(2.0f));
  // Volume goes through the raw value: 0.5 becomes -5120, which is -51.20 dB on this card, rather
  // than the -51.195 dB of the exact middle.
  EXPECT_FLOAT_EQ(-51.2f, control->VolumeToDb(0.5f));
  EXPECT_FLOAT_EQ(0.0f, control->VolumeToDb(1.0f));
  EXPECT_NEAR(5119.0f / 10239.0f, control->DbToVolume(-51.2f), 1e-6);

  // The card starts at raw -5120, and (-5120 + 10239) / 10239 gives 5119 / 10239.
  EXPECT_NEAR(5119.0f / 10239.0f, control->GetVolume(), 1e-6);
  // -10239 + 0.25 * 10239 is -7679.25, whose nearest raw value is -7679. Both channels get it, and
  // it reads back as (-7679 + 10239) / 10239, slightly above 0.25.
  control->SetVolume(0.25f);
  EXPECT_EQ((Values{-7679, -7679}),
            stand_.GetValues(kAmpCard, "Master Playback Volume"));
  EXPECT_NEAR(2560.0f / 10239.0f, control->GetVolume(), 1e-6);
}

// The switch loops cover the element's own channels: a muted stereo
// element reads as muted (channels 2 to 31 do not exist, and reading them
// fails), and a mono element is read once.
TEST_F(AlsaVolumeControlTest, MuteCoversEveryChannelOfTheElement) {
  const struct {
    const char* element;
    const char* control;
    Values muted;
    Values unmuted;
  } kCases[] = {
      {"Master", "Master Playback Switch", {0, 0}, {1, 1}},
      {"Amp2", "Amp2 Playback Switch", {0}, {1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.element);
    base::test::ScopedCommandLine command_line;
    command_line.GetProcessCommandLine()->AppendSwitchASCII(
        "alsa-output-device", kAmpCard);
    command_line.GetProcessCommandLine()->AppendSwitchASCII(
        "alsa-mute-element-name", c.element);
    base::test::ScopedLogCapture log;
    auto control = CreateControl();
    EXPECT_FALSE(control->IsMuted());
    control->SetMuted(true);
    EXPECT_EQ(c.muted, stand_.GetValues(kAmpCard, c.control));
    EXPECT_TRUE(control->IsMuted());
    control->SetMuted(false);
    EXPECT_EQ(c.unmuted, stand_.GetValues(kAmpCard, c.control));
    EXPECT_FALSE(control->IsMuted());
    // A loop that ran past the last channel would log a failed read or write here, so zero such
    // lines show that it stopped after two channels for "Master" and one for "Amp2".
    EXPECT_EQ(0u, log.CountContaining("MixerSelemGetPlaybackSwitch"));
    EXPECT_EQ(0u, log.CountContaining("MixerSelemSetPlaybackSwitch"));
  }
}

// Muted means that all channels are off. With {0, 1} the second channel still plays, so a check of
// channel 0 alone would give the wrong answer. The values are set before construction, so the
// state comes from the card.
TEST_F(AlsaVolumeControlTest, OneChannelOnIsNotMuted) {
  SetSwitch("alsa-output-device", kAmpCard);
  stand_.SetValues(kAmpCard, "Master Playback Switch", {0, 1});
  auto control = CreateControl();
  EXPECT_FALSE(control->IsMuted());
}

TEST_F(AlsaVolumeControlTest, MuteFailures) {
  const struct {
    const char* mute_element;
    const char* error;
  } kCases[] = {
      // The switch exists but writing it fails.
      {"Broken", "MixerSelemSetPlaybackSwitch: Input/output error"},
      // An element without a switch, and none at all.
      {"Speaker", nullptr},
      {"Nothing", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mute_element);
    base::test::ScopedCommandLine command_line;
    command_line.GetProcessCommandLine()->AppendSwitchASCII(
        "alsa-output-device", kAmpCard);
    command_line.GetProcessCommandLine()->AppendSwitchASCII(
        "alsa-mute-element-name", c.mute_element);
    auto control = CreateControl();
    // Created after the control, so that messages from construction cannot satisfy the checks
    // below.
    base::test::ScopedLogCapture log;
    control->SetMuted(true);
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                             "Mute failed: no mute switch on mixer element."));
    if (c.error) {
      EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, c.error));
    }
    // A failed mute must not be remembered as a success. "Broken" keeps its switch on, and an
    // element that is absent or has no switch counts as not muted.
    EXPECT_FALSE(control->IsMuted());
  }
}

// Power save on means amplifier switches off, so the card's 0 corresponds to a logged 1. The test
// follows one control through switching, a disturbance, a quiet period and the end of power save.
TEST_F(AlsaVolumeControlTest, PowerSaveSwitchesTheAmplifierAndKeepsIt) {
  SetSwitch("alsa-output-device", kAmpCard);
  SetSwitch("alsa-amp-element-name", "Amp1,Amp2");
  base::UserActionTester actions;
  auto control = CreateControl();
  {
    base::test::ScopedLogCapture log;
    control->SetPowerSave(true);
    // One line per amplifier element, hence two for "Amp1,Amp2".
    EXPECT_EQ(2u, log.CountContaining("Set Power Save to: 1"));
  }
  EXPECT_EQ((Values{0, 0}), stand_.GetValues(kAmpCard, "Amp1 Playback Switch"));
  EXPECT_EQ((Values{0}), stand_.GetValues(kAmpCard, "Amp2 Playback Switch"));

  // Somebody else switches Amp1 back on; the next look, 300 s later,
  // reports it and switches it off again.
  stand_.SetValues(kAmpCard, "Amp1 Playback Switch", {1, 0});
  {
    base::test::ScopedLogCapture log;
    task_environment_.FastForwardBy(base::Seconds(299));
    EXPECT_EQ(0u, log.CountContaining("Power Save"));
    task_environment_.FastForwardBy(base::Seconds(1));
    // Amp1 at {1, 0} has one channel on, so it no longer counts as switched off and its power save
    // state reads 0. Amp2 was left alone and gives the "already set" line below.
    EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                             "Power Save was set to: 0 by others"));
    EXPECT_TRUE(
        log.Contains(logging::LOGGING_INFO, "Power Save already set to: 1"));
  }
  EXPECT_EQ((Values{0, 0}), stand_.GetValues(kAmpCard, "Amp1 Playback Switch"));
  EXPECT_EQ(1, actions.GetActionCount(
                   "Quillo.Platform.VolumeControl.PowerSaveDisturbedOff"));

  // Already off everywhere: nothing to switch, but the look repeats.
  {
    base::test::ScopedLogCapture log;
    task_environment_.FastForwardBy(base::Seconds(300));
    // Both elements are still off, so both report it. That the lines appear at all shows that the
    // timer was started again after the previous look.
    EXPECT_EQ(2u, log.CountContaining("Power Save already set to: 1"));
  }

  control->SetPowerSave(false);
  EXPECT_EQ((Values{1, 1}), stand_.GetValues(kAmpCard, "Amp1 Playback Switch"));
  // Starts after power save has ended, so the messages of that call are not counted. The 600 s
  // cover two refresh periods, in which a timer still running would have logged something.
  base::test::ScopedLogCapture log;
  task_environment_.FastForwardBy(base::Seconds(600));
  EXPECT_EQ(0u, log.CountContaining("Power Save"));
}

// The state found on the card counts as a disturbance even before the control has set anything:
// Amp2 is off, which reads as power save 1, while 0 is being asked for. It is reported and then
// switched on.
TEST_F(AlsaVolumeControlTest, FirstPowerSaveOffFindingTheAmplifierOff) {
  SetSwitch("alsa-output-device", kAmpCard);
  SetSwitch("alsa-amp-element-name", "Amp2");
  stand_.SetValues(kAmpCard, "Amp2 Playback Switch", {0});
  base::UserActionTester actions;
  auto control = CreateControl();
  base::test::ScopedLogCapture log;
  control->SetPowerSave(false);
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Power Save was set to: 1 by others"));
  // Runs the queued tasks before counting, so an action recorded from a posted task is included.
  task_environment_.RunUntilIdle();
  EXPECT_EQ(1, actions.GetActionCount(
                   "Quillo.Platform.VolumeControl.PowerSaveDisturbedOn"));
  EXPECT_EQ((Values{1}), stand_.GetValues(kAmpCard, "Amp2 Playback Switch"));
}

// A missing element and one whose writes fail end in the same message and the same user action.
// Two of each show that the failure of "Nothing" does not keep "Broken" from being tried.
TEST_F(AlsaVolumeControlTest, PowerSaveFailures) {
  SetSwitch("alsa-output-device", kAmpCard);
  SetSwitch("alsa-amp-element-name", "Nothing,Broken");
  base::UserActionTester actions;
  auto control = CreateControl();
  base::test::ScopedLogCapture log;
  control->SetPowerSave(true);
  EXPECT_EQ(2u, log.CountContaining(
                    "Failed to set Power Save to 1: no amp switch on mixer "
                    "element."));
  task_environment_.RunUntilIdle();
  EXPECT_EQ(2, actions.GetActionCount(
                   "Quillo.Platform.VolumeControl.PowerSaveFailedOn"));
}

TEST_F(AlsaVolumeControlTest, OutsideChangesReachTheDelegate) {
  SetSwitch("alsa-output-device", kAmpCard);
  auto control = CreateControl();
  stand_.SetValues(kAmpCard, "Master Playback Volume", {0, 0});
  WaitForChange();
  // Asserted rather than expected, because the lines below index into the vector. Raw 0 is the top
  // of the range, hence volume 1.0.
  ASSERT_EQ(1u, delegate_.changes.size());
  EXPECT_FLOAT_EQ(1.0f, delegate_.changes[0].volume);
  EXPECT_FALSE(delegate_.changes[0].muted);

  stand_.SetValues(kAmpCard, "Master Playback Switch", {0, 0});
  WaitForChange();
  ASSERT_EQ(2u, delegate_.changes.size());
  EXPECT_TRUE(delegate_.changes[1].muted);
}

TEST_F(AlsaVolumeControlTest, RemovedElementIsForgotten) {
  SetSwitch("alsa-output-device", kAmpCard);
  auto control = CreateControl();
  alsa::ScopedTeststand::State state = stand_.ReadState(kAmpCard);
  // Both controls have to go, because ALSA builds the simple element "Master" from the volume and
  // the switch together.
  state.erase("Master Playback Volume");
  state.erase("Master Playback Switch");
  stand_.WriteState(kAmpCard, state);
  // Let the removal arrive; the mixer frees the element right after
  // telling the control.
  stand_.SetValues(kAmpCard, "Amp2 Playback Switch", {0});
  task_environment_.RunUntilIdle();
  // The starting volume is not 0, so reading 0 tells that the removal has arrived. The limit of 50
  // rounds turns a missed removal into a failed check below instead of a hang.
  for (int i = 0; i < 50 && control->GetVolume() != 0.0f; ++i) {
    base::RunLoop().RunUntilIdle();
  }
  base::test::ScopedLogCapture log;
  EXPECT_FLOAT_EQ(0.0f, control->GetVolume());
  EXPECT_FALSE(control->IsMuted());
  control->SetVolume(0.5f);
  EXPECT_FLOAT_EQ(0.0f, control->VolumeToDb(0.5f));
  EXPECT_TRUE(delegate_.changes.empty());
  // Destroys the control while the element is already gone, so the teardown path without an
  // element is run as well.
  control.reset();
}

// The device opens but its mixer cannot be loaded, which leaves no element and no range; volume
// queries then answer 0.
TEST_F(AlsaVolumeControlTest, UnloadableMixer) {
  SetSwitch("alsa-output-device", "teststand_unreadable");
  base::test::ScopedLogCapture log;
  auto control = CreateControl();
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "MixerLoad error: Input/output error"));
  EXPECT_FLOAT_EQ(0.0f, control->GetVolume());
  EXPECT_FLOAT_EQ(0.0f, control->DbToVolume(-10.0f));
}

// Errors no device produces on demand, on a mocked library: each one is
// logged with its text and the control carries on with a neutral result.
snd_mixer_t* FakeMixer() { return reinterpret_cast<snd_mixer_t*>(0x10); }
// The handles are opaque to users of the library and here only travel through the mock, so the
// made-up addresses need only be non-null. A null element would mean "not found".
snd_mixer_selem_id_t* FakeId() {
  return reinterpret_cast<snd_mixer_selem_id_t*>(0x20);
}
snd_mixer_elem_t* FakeElement() {
  return reinterpret_cast<snd_mixer_elem_t*>(0x30);
}

// A library with one mixer holding one stereo element of -100..0 with
// switches.
std::unique_ptr<NiceMock<MockAlsaWrapper>> WorkingMixer() {
  // Calls without a default below return 0, which ALSA uses for success, and NiceMock keeps them
  // from printing warnings. Tests then override single calls to make one step fail.
  auto alsa = std::make_unique<NiceMock<MockAlsaWrapper>>();
  ON_CALL(*alsa, MixerOpen(_, _))
      .WillByDefault(DoAll(SetArgPointee<0>(FakeMixer()), Return(0)));
  ON_CALL(*alsa, MixerSelemIdMalloc(_))
      .WillByDefault(DoAll(SetArgPointee<0>(FakeId()), Return(0)));
  ON_CALL(*alsa, MixerFindSelem(_, _)).WillByDefault(Return(FakeElement()));
  ON_CALL(*alsa, MixerSelemHasPlaybackSwitch(_)).WillByDefault(Return(1));
  ON_CALL(*alsa, MixerSelemHasPlaybackChannel(_, _))
      .WillByDefault([](snd_mixer_elem_t*, snd_mixer_selem_channel_id_t c) {
        // Channels 0 and 1 exist and 2 is the first one lacking, so switch loops make two steps.
        return c < 2;
      });
  ON_CALL(*alsa, MixerSelemGetPlaybackVolumeRange(_, _, _))
      .WillByDefault(
          DoAll(SetArgPointee<1>(-100), SetArgPointee<2>(0), Return(0)));
  return alsa;
}

class AlsaVolumeControlMockTest : public ::testing::Test {
 protected:
  static snd_mixer_elem_t* element() { return FakeElement(); }

  std::unique_ptr<AlsaVolumeControl> CreateControl() {
    // Hands the mock over to the control and leaves alsa_ null. A test that needs the mock later
    // must take its raw pointer beforehand, and one that builds another control must refill alsa_.
    return std::make_unique<AlsaVolumeControl>(&delegate_, std::move(alsa_));
  }

  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::MainThreadType::IO};
  base::test::ScopedCommandLine command_line_;
  std::unique_ptr<NiceMock<MockAlsaWrapper>> alsa_ = WorkingMixer();
  RecordingDelegate delegate_;
};

// Each case breaks one library call during construction. Only "register" still reads 1.0, since it
// has both element and range: (0 + 100) / 100. After "range" the element is there, but the limits
// stay 0 and 0 and the volume reads 0.
TEST_F(AlsaVolumeControlMockTest, ConstructionErrors) {
  const struct {
    const char* name;
    void (*fail)(MockAlsaWrapper&);
    const char* log;
    // The mock's element reads raw 0 (the top of -100..0).
    float volume_after;
  } kCases[] = {
      {"open",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, MixerOpen(_, _)).WillByDefault(Return(-ENOMEM));
       },
       "MixerOpen error: Cannot allocate memory", 0.0f},
      {"attach",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, MixerAttach(_, _)).WillByDefault(Return(-ENOENT));
       },
       "MixerAttach error: No such file or directory", 0.0f},
      {"register",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, MixerElementRegister(_, _, _))
             .WillByDefault(Return(-EINVAL));
       },
       "Assert failed: err >= 0. MixerElementRegister error: Invalid "
       "argument",
       1.0f},
      {"id",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, MixerSelemIdMalloc(_)).WillByDefault(Return(-ENOMEM));
       },
       "Assert failed: err >= 0. MixerSelemIdMalloc error: Cannot allocate "
       "memory",
       0.0f},
      {"find",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, MixerFindSelem(_, _)).WillByDefault(Return(nullptr));
       },
       "Simple mixer control element \"Master\" not found.", 0.0f},
      {"range",
       [](MockAlsaWrapper& a) {
         ON_CALL(a, MixerSelemGetPlaybackVolumeRange(_, _, _))
             .WillByDefault(Return(-EIO));
       },
       "Assert failed: err >= 0. MixerSelemGetPlaybackVolumeRange error: "
       "Input/output error",
       0.0f},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The previous control took the mock with it, so each case starts from a fresh, working one.
    alsa_ = WorkingMixer();
    c.fail(*alsa_);
    base::test::ScopedLogCapture log;
    auto control = CreateControl();
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, c.log));
    // Whatever failed, the control works on: without an element (or
    // range) the volume reads 0.
    EXPECT_FLOAT_EQ(c.volume_after, control->GetVolume());
  }
}

TEST_F(AlsaVolumeControlMockTest, OperationErrors) {
  MockAlsaWrapper* alsa = alsa_.get();
  auto control = CreateControl();
  // Set after construction, so calls made there cannot use up the single failures. The arguments
  // show the conversions: 0.5 in -100..0 is raw -50, and -10 dB is passed as -1000 hundredths.
  EXPECT_CALL(*alsa, MixerSelemAskPlaybackVolDb(element(), -50, _))
      .WillOnce(Return(-EINVAL));
  EXPECT_CALL(*alsa, MixerSelemAskPlaybackDbVol(element(), -1000, _))
      .WillOnce(Return(-EINVAL));
  EXPECT_CALL(*alsa, MixerSelemGetPlaybackVolume(element(), _, _))
      .WillOnce(Return(-EIO));
  EXPECT_CALL(*alsa, MixerSelemSetPlaybackVolumeAll(element(), -50))
      .WillOnce(Return(-EIO));
  // WillOnce allows exactly one call although the element has two channels: reading gives up at
  // the first failure, and the result is "not muted".
  EXPECT_CALL(*alsa, MixerSelemGetPlaybackSwitch(element(), _, _))
      .WillOnce(Return(-EIO));

  base::test::ScopedLogCapture log;
  EXPECT_FLOAT_EQ(0.0f, control->VolumeToDb(0.5f));
  EXPECT_FLOAT_EQ(0.0f, control->DbToVolume(-10.0f));
  EXPECT_FLOAT_EQ(0.0f, control->GetVolume());
  control->SetVolume(0.5f);
  EXPECT_FALSE(control->IsMuted());
  for (const char* text : {
           "Assert failed: err >= 0. MixerSelemAskPlaybackVolDb error: "
           "Invalid argument",
           "Assert failed: err >= 0. MixerSelemAskPlaybackDbVol error: "
           "Invalid argument",
           "Assert failed: err >= 0. MixerSelemGetPlaybackVolume error: "
           "Input/output error",
           "Assert failed: err >= 0. MixerSelemSetPlaybackVolumeAll error: "
           "Input/output error",
           "MixerSelemGetPlaybackSwitch: Input/output error",
       }) {
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, text)) << text;
  }
}

TEST_F(AlsaVolumeControlMockTest, SwitchWritesGoOnAfterAFailure) {
  MockAlsaWrapper* alsa = alsa_.get();
  auto control = CreateControl();
  // Unlike reading, writing goes on: channel 0 fails and channel 1 must still be switched off. One
  // success does not hide the failure, so a single write error is logged and the mute as a whole
  // is reported as failed.
  EXPECT_CALL(*alsa, MixerSelemSetPlaybackSwitch(element(), _, 0))
      .WillOnce(Return(-EIO))
      .WillOnce(Return(0));
  base::test::ScopedLogCapture log;
  control->SetMuted(true);
  EXPECT_EQ(1u, log.CountContaining("MixerSelemSetPlaybackSwitch: "));
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Mute failed: no mute switch on mixer element."));
}

}  // namespace
}  // namespace ondrel::media
