/*
 * Runs a DockingManager against a scratch input device and scratch GPIO files under mock time, and
 * compares its state, published values, metrics, GPIO contents and log lines with expectations.
 * The fixture fills the command line first, since the manager takes its configuration from there
 * on construction; CreateManager then attaches an observer, and Start or a Play script sets things
 * going. Each helper that feeds in an event drains the task queue before returning, so results can
 * be checked straight away. Tests that loop over cases destroy the observer and then the manager
 * after each case, and reopen the input writer if a case closed it.
 */
#include "iot_services/usb_dock/docking/docking_manager.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "base/test/scoped_temp_dir.h"
#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "gtest/gtest.h"
#include "iot_services/metrics/fake_metrics_logger.h"

namespace ondrel {
namespace {

using FsmState = DockingManager::FsmState;

// Sets bit 3 of byte 2 in the key bitmap (19 / 8 = 2, 19 % 8 = 3). HallSensorCheck also uses this
// code as one of the two compared sensors, the other being 38.
constexpr uint32_t kHallKey = 19;
constexpr uint32_t kFaultKey = 200;

constexpr char kDocked[] = "Quillo.Platform.Usb.Docked";
constexpr char kUndocked[] = "Quillo.Platform.Usb.Undocked";
constexpr char kDockedOt[] = "Quillo.Platform.Usb.DockedOt";

constexpr DockingState U = DockingState::Undocked;
constexpr DockingState D = DockingState::Docked;
constexpr DockingState W = DockingState::DockedWithoutCharging;

// The dock's input device is a FIFO the test writes key events to; the
// GPIO value files are plain files; key states come from |pressed_|.
class DockingManagerTest : public ::testing::Test {
 protected:
  // Leaves a complete, valid configuration behind, so a test only has to override or remove the
  // switch it is about, and must do so before constructing a manager.
  DockingManagerTest() {
    CHECK(temp_dir_.CreateUniqueTempDir());
    input_path_ = Path("input");
    CHECK_EQ(mkfifo(input_path_.c_str(), 0600), 0);
    // Opened for both directions so that neither side blocks in open().
    writer_.reset(open(input_path_.c_str(), O_RDWR | O_CLOEXEC));
    CHECK(writer_.is_valid());
    // "x" is neither of the values the manager writes ("0" and "1"), so an "x" found later proves
    // that the file was not written.
    for (const char* name : {"pogo_power", "usb_mux", "pogo_usb"})
      CHECK(base::WriteFile(base::FilePath(Path(name)), "x"));
    SetSwitch("input-event-path", input_path_);
    SetSwitch("pogo-power-en-path", Path("pogo_power"));
    SetSwitch("usb-select-path", Path("usb_mux"));
    SetSwitch("pogo-usb-en-path", Path("pogo_usb"));
    SetSwitch("hall-sensor-default-key-code", base::NumberToString(kHallKey));
    SetSwitch("usb-protection-ic-fault-key-code",
              base::NumberToString(kFaultKey));
  }

  std::string Path(const std::string& name) const {
    return temp_dir_.GetPath().Append(name).value();
  }

  void SetSwitch(const std::string& name, const std::string& value) {
    command_line_.GetProcessCommandLine()->AppendSwitchASCII(name, value);
  }
  void RemoveSwitch(const std::string& name) {
    command_line_.GetProcessCommandLine()->RemoveSwitch(name);
  }

  // The observer is attached before Start, so the value published by Start is the first entry in
  // |published_|. Publishing an unchanged value adds an entry too: a key down and up within the
  // delay gives {U, U}.
  void CreateManager() {
    manager_ = std::make_unique<DockingManager>(
        &metrics_,
        base::BindRepeating(
            [](std::set<uint32_t>* pressed, int,
               DockingManager::KeyStateBitmap* keys) {
              // The bitmap holds eight keys to a byte, lowest bit first, the layout in which
              // EVIOCGKEY reports them.
              for (uint32_t code : *pressed)
                (*keys)[code / 8] |= 1 << (code % 8);
              // True means that the states could be read, not that a key is down.
              return true;
            },
            &pressed_));
    observer_ = std::make_unique<Observer<DockingState>>(
        manager_->ObserveDockingState());
    // The callback carries no value, so it reads the observer's current one. It holds a raw
    // pointer to the test, which owns the observer and outlives it.
    observer_->SetChangeCallback(base::BindRepeating(
        [](DockingManagerTest* test) {
          test->published_.push_back(test->observer_->ReadValue());
        },
        this));
  }

  void Start() {
    manager_->Start();
    env_.RunUntilIdle();
  }

  // Writes one whole record, since the manager takes any other length as the end of the device.
  // The time stamp stays zero. Returning only once the loop is idle means the manager has already
  // handled the event.
  void WriteEvent(uint16_t type, uint16_t code, int32_t value) {
    input_event event = {};
    event.type = type;
    event.code = code;
    event.value = value;
    ASSERT_EQ(write(writer_.get(), &event, sizeof(event)),
              static_cast<ssize_t>(sizeof(event)));
    env_.RunUntilIdle();
  }

  // Plays a script of words: "down"/"up" (hall key events), "dock"/"undock"
  // (simulated), "hot"/"cool" (pogo temperature), "held" (the hall key is
  // down in the key states), "gone" (the input device goes away), "start",
  // "+N" (N ms pass).
  void Play(const std::string& script) {
    // Words run strictly in order, and the loop is drained after each, so every step's effects are
    // complete before the next one begins.
    for (const std::string& word : base::SplitString(
             script, " ", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
      int ms = 0;
      if (word == "down") {
        WriteEvent(EV_KEY, kHallKey, 1);
      } else if (word == "up") {
        WriteEvent(EV_KEY, kHallKey, 0);
      } else if (word == "dock" || word == "undock") {
        manager_->SimulateDocking(word == "dock");
      } else if (word == "hot" || word == "cool") {
        manager_->SetPogoOverTemp(word == "hot");
      } else if (word == "held") {
        // Changes only what the key-state reader returns; no event is sent. It therefore has to
        // come before "start" to have the manager find the key down on starting.
        pressed_.insert(kHallKey);
      } else if (word == "gone") {
        // Closes the FIFO's only writing end, which the manager's next read sees as end of file.
        writer_.reset();
      } else if (word == "start") {
        manager_->Start();
      } else if (word[0] == '+' && base::StringToInt(word.substr(1), &ms)) {
        // Skipping empty words makes word[0] valid here. A timer due exactly at the end of the
        // step still fires: after "down", "+79" leaves the docking pending and "+80" completes it.
        env_.FastForwardBy(base::TimeDelta::FromMilliseconds(ms));
      } else {
        // An unknown word fails the test, but the rest of the script still plays.
        ADD_FAILURE() << "bad script word " << word;
      }
      env_.RunUntilIdle();
    }
  }

  // The three GPIO files' contents: USB select, pogo USB, pogo power.
  std::string Gpios() const {
    // Joined in a fixed order, so "111" means everything is on, "000" everything off, and "xxx"
    // that no file was written.
    std::string result;
    for (const char* name : {"usb_mux", "pogo_usb", "pogo_power"}) {
      std::string content;
      CHECK(base::ReadFileToString(base::FilePath(Path(name)), &content));
      result += content;
    }
    return result;
  }

  // Declared first and so destroyed last: the manager's timers and descriptor watch need its loop.
  // Mock time makes the delays exact and instant, and the IO type lets the main thread watch a
  // file descriptor.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  base::test::ScopedCommandLine command_line_;
  base::ScopedTempDir temp_dir_;
  std::string input_path_;
  base::ScopedFD writer_;
  // The manager's key-state reader holds a pointer to this set, and the manager one to |metrics_|,
  // so both are declared before |manager_| to outlive it.
  std::set<uint32_t> pressed_;
  FakeMetricsLogger metrics_;
  std::unique_ptr<DockingManager> manager_;
  // Declared after |manager_|, so that it is destroyed first when a test ends without resetting
  // either.
  std::unique_ptr<Observer<DockingState>> observer_;
  std::vector<DockingState> published_;
};

// Gives every case a new manager and clean records, then checks the final state and everything
// that was emitted on the way there.
TEST_F(DockingManagerTest, StateMachine) {
  struct Case {
    const char* name;
    const char* script;
    FsmState state;
    // In the order of Gpios(): USB select, pogo USB, pogo power.
    const char* gpios;
    std::vector<std::string> metrics;
    // Every publication in order, including the first one from Start. Entering DockPending
    // publishes nothing, so a docking that is still settling shows only {U}.
    std::vector<DockingState> published;
    const char* log;  // A line the run must log; "" for none.
  };
  // Take "start down +80 hot +0 cool +79". Start publishes U; 80 ms after the key goes down the
  // state is Docked, with D and the docked metric. Heat switches the outputs off and publishes W,
  // without a metric. Cooling does not restore power at once but begins a new 80 ms delay, so 79
  // ms later the state is DockPending, the files read "000" and nothing more is published. The
  // metrics count tablets arriving, not power returning: docking while hot records only DockedOt,
  // even when cooling later leads to Docked.
  const Case kCases[] = {
      {"start undocked", "start", FsmState::Undocked, "000", {}, {U},
       "UnDocked."},
      {"start with the hall key down docks at once", "held start",
       FsmState::Docked, "111", {kDocked}, {D}, "docking detected on start"},
      {"down and up within 80 ms", "start down +79 up +100",
       FsmState::Undocked, "000", {}, {U, U},
       "FsmState::DockPending ---> [InputUpEvent] ---> FsmState::Undocked"},
      {"down held for 79 ms is still pending", "start down +79", FsmState::DockPending,
       "000", {}, {U}, ""},
      {"docked after 80 ms", "start down +80", FsmState::Docked, "111",
       {kDocked}, {U, D},
       "FsmState::DockPending ---> [DockDelayTimerExpiredEvent] ---> "
       "FsmState::Docked"},
      {"undock", "start down +80 up", FsmState::Undocked, "000",
       {kDocked, kUndocked}, {U, D, U}, "UnDocked."},
      {"simulated docking and undocking", "start dock +80 undock",
       FsmState::Undocked, "000", {kDocked, kUndocked}, {U, D, U}, ""},
      {"over temperature while docked, then back",
       "start down +80 hot +0 cool +79", FsmState::DockPending, "000",
       {kDocked}, {U, D, W}, "Docked without charging."},
      {"back to normal temperature docks again after 80 ms",
       "start down +80 hot cool +80", FsmState::Docked, "111", {kDocked},
       {U, D, W, D}, ""},
      {"over temperature while undocked, then docking",
       "start hot down", FsmState::DockedPogoOT, "000", {kDockedOt}, {U, W},
       "FsmState::UndockedPogoOT ---> [InputDownEvent] ---> "
       "FsmState::DockedPogoOT"},
      {"over temperature while docking; the pending delay runs out unheard",
       "start down +40 hot +100", FsmState::DockedPogoOT, "000",
       {kDockedOt}, {U, W},
       "no transition found for: FsmState::DockedPogoOT "
       "DockDelayTimerExpiredEvent"},
      {"cooling after docking while hot", "start hot down cool +80",
       FsmState::Docked, "111", {kDockedOt}, {U, W, D}, ""},
      {"undocking while hot, then cooling", "start down +80 hot up cool",
       FsmState::Undocked, "000", {kDocked, kUndocked}, {U, D, W, U},
       "FsmState::UndockedPogoOT ---> [PogoNormalTempEvent] ---> "
       "FsmState::Undocked"},
      {"key up while undocked", "start up", FsmState::Undocked, "000", {},
       {U}, "no transition found for: FsmState::Undocked InputUpEvent"},
      {"key down while docked", "start down +80 down", FsmState::Docked,
       "111", {kDocked}, {U, D},
       "no transition found for: FsmState::Docked InputDownEvent"},
      {"events before start are ignored", "dock hot start +100",
       FsmState::Undocked, "000", {}, {U},
       "Docking detection is not running; ignoring InputDownEvent"},
      // Once the input device is gone nothing brings a docking back: one
      // still settling stays ended, and the temperature may switch the
      // power off but never on again. Undocking still works.
      {"device gone while settling, then hot and cool",
       "start down +40 gone hot +0 cool +200", FsmState::DockPending, "000",
       {}, {U},
       "Docking detection has ended; ignoring PogoOverTempEvent in "
       "FsmState::DockPending"},
      {"device gone while docked, then hot and cool",
       "start down +80 gone hot cool +200", FsmState::DockedPogoOT, "000",
       {kDocked}, {U, D, W},
       "Docking detection has ended; ignoring PogoNormalTempEvent in "
       "FsmState::DockedPogoOT"},
      {"device gone while docked hot, then cool",
       "start hot down gone cool +200", FsmState::DockedPogoOT, "000",
       {kDockedOt}, {U, W}, ""},
      {"a docking simulated after the device is gone",
       "start gone dock +200", FsmState::Undocked, "000", {}, {U},
       "Docking detection has ended; ignoring InputDownEvent in "
       "FsmState::Undocked"},
      {"a docking simulated while hot after the device is gone",
       "start gone hot dock cool +200", FsmState::Undocked, "000", {}, {U},
       ""},
      {"undocking after the device is gone", "start down +80 gone undock",
       FsmState::Undocked, "000", {kDocked, kUndocked}, {U, D, U}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A script with "gone" closed the writer. The FIFO itself is still on disk, so opening it
    // again gives the next manager a live device.
    if (!writer_.is_valid())
      writer_.reset(open(input_path_.c_str(), O_RDWR | O_CLOEXEC));
    // Begins before the manager exists, so lines logged by its constructor are captured as well.
    base::test::ScopedLogCapture log;
    // The reader, the metrics and |published_| belong to the fixture and outlast each manager.
    // Without clearing them, a key held in one case would dock the next one on start.
    pressed_.clear();
    metrics_.Clear();
    published_.clear();
    CreateManager();
    Play(c.script);
    EXPECT_EQ(manager_->fsm_state_for_testing(), c.state)
        << DockingManager::FsmStateName(manager_->fsm_state_for_testing());
    EXPECT_EQ(Gpios(), c.gpios);
    EXPECT_EQ(metrics_.events(), c.metrics);
    EXPECT_EQ(published_, c.published);
    if (*c.log) {
      // Looks for part of a line at any severity and allows repeats, as one script can cause the
      // same transition more than once.
      EXPECT_GT(log.CountContaining(c.log), 0u);
    }
    // The old manager has to go before the next case: CreateManager builds the new one before it
    // releases the old, and two started managers would compete for events on the same FIFO.
    observer_.reset();
    manager_.reset();
    // Puts the marker back, so that a value left by this case cannot pass for one written in the
    // next.
    for (const char* name : {"pogo_power", "usb_mux", "pogo_usb"})
      CHECK(base::WriteFile(base::FilePath(Path(name)), "x"));
  }
}

// The fault line only reports: being asserted gives a metric and an error line, being released an
// error line alone, and neither moves the state machine.
TEST_F(DockingManagerTest, FaultLine) {
  CreateManager();
  Start();
  base::test::ScopedLogCapture log;
  WriteEvent(EV_KEY, kFaultKey, 1);
  EXPECT_EQ(metrics_.events(),
            std::vector<std::string>{"Quillo.Platform.Usb.PogoUsbOc"});
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "USB_PROTECTION_IC fault ASSERTED"));
  // The type is not looked at; a released line is only logged.
  WriteEvent(EV_SW, kFaultKey, 0);
  // Still the one event from the assertion above.
  EXPECT_EQ(metrics_.events().size(), 1u);
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "USB_PROTECTION_IC fault DEASSERTED"));
  EXPECT_EQ(manager_->fsm_state_for_testing(), FsmState::Undocked);
}

// The check compares the key states of codes 19 and 38 once 500 ms have passed since it was last
// armed, and records a metric if exactly one of them is down.
TEST_F(DockingManagerTest, HallSensorCheck) {
  constexpr char kMismatch[] = "Quillo.Platform.Usb.HallSensorsMismatch";
  const auto ms = [](int n) { return base::TimeDelta::FromMilliseconds(n); };
  CreateManager();
  // Started while no key is down. With code 19 already in |pressed_|, Start would dock at once, as
  // in the "held start" case of StateMachine.
  Start();
  base::test::ScopedLogCapture log;

  // A sensor event other than the hall key's own arms the check; only the
  // two sensors disagreeing counts.
  pressed_ = {19};
  // Armed at 0 ms and again at 300 ms, so the check is due at 800 ms: nothing is recorded at 799
  // ms, and the mismatch is at 800 ms. The second event has the hall key's code but not type
  // EV_KEY, which is why it counts as a sensor event.
  WriteEvent(EV_MSC, 38, 1);
  env_.FastForwardBy(ms(300));
  WriteEvent(EV_MSC, 19, 1);  // Re-arms the full 500 ms.
  env_.FastForwardBy(ms(499));
  EXPECT_TRUE(metrics_.events().empty());
  env_.FastForwardBy(ms(1));
  EXPECT_EQ(metrics_.events(), std::vector<std::string>{kMismatch});
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Hall sensors mismatch detected."));

  // Equal sensors: nothing.
  metrics_.Clear();
  // With both down there is no mismatch, though the 1000 ms wait goes well past the time of the
  // check.
  pressed_ = {19, 38};
  WriteEvent(EV_MSC, 38, 1);
  env_.FastForwardBy(ms(1000));
  EXPECT_TRUE(metrics_.events().empty());

  // The hall key's own events (here the sensor of code 19) do not re-arm
  // a pending check.
  metrics_.Clear();
  pressed_ = {19};
  // Armed at 0 ms. The key-up at 300 ms leaves the deadline at 500 ms, where the mismatch is
  // recorded; had it re-armed the check, that would have come only at 800 ms.
  WriteEvent(EV_MSC, 38, 1);
  env_.FastForwardBy(ms(300));
  WriteEvent(EV_KEY, kHallKey, 0);  // No transition from Undocked.
  env_.FastForwardBy(ms(200));
  EXPECT_EQ(metrics_.events(), std::vector<std::string>{kMismatch});
  // The last part needs a docking that starts from Undocked, so there is no point in going on from
  // another state.
  ASSERT_EQ(manager_->fsm_state_for_testing(), FsmState::Undocked);
  metrics_.Clear();

  // Docking completing cancels a pending check.
  pressed_ = {38};
  // The sensors disagree, so a check that ran would record a mismatch at 500 ms. Docking completes
  // at 80 ms and cancels it, leaving the docked metric as the only event.
  WriteEvent(EV_MSC, 38, 1);
  WriteEvent(EV_KEY, kHallKey, 1);
  env_.FastForwardBy(ms(1000));
  EXPECT_EQ(metrics_.events(), std::vector<std::string>{kDocked});
}

TEST_F(DockingManagerTest, ReadOtherThanOneWholeRecordEndsDetection) {
  struct Case {
    const char* name;
    // Both kinds of read succeed as far as the system is concerned, which is why the expected log
    // line has errno=0.
    bool short_record;  // Otherwise the writer goes away (end of file).
  };
  const Case kCases[] = {
      {"the writer went away", false},
      {"a short record", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!writer_.is_valid())
      writer_.reset(open(input_path_.c_str(), O_RDWR | O_CLOEXEC));
    CreateManager();
    Start();
    // Docks first, so that there is a state, a published value and switched-on outputs for the
    // failure to leave untouched.
    Play("down +80");
    base::test::ScopedLogCapture log;
    // Ten bytes are fewer than one input_event, so the read returns less than a whole record.
    if (c.short_record)
      ASSERT_EQ(write(writer_.get(), "0123456789", 10), 10);
    else
      writer_.reset();
    env_.RunUntilIdle();  // Would never return if the watch stayed on.
    // Exactly one line: the first bad read switches the watch off, so it cannot be reported again.
    EXPECT_EQ(log.CountContaining(
                  "read from input_event_fd_ failed. Disabling. errno=0"),
              1u);
    EXPECT_FALSE(manager_->detection_enabled_for_testing());
    // State and published value stay; the temperature input still works.
    EXPECT_EQ(manager_->fsm_state_for_testing(), FsmState::Docked);
    EXPECT_EQ(observer_->ReadValue(), D);
    // Heat still has to cut the power of a docked tablet after the input device is lost, because
    // that transition needs no further input event.
    Play("hot");
    EXPECT_EQ(observer_->ReadValue(), W);
    EXPECT_EQ(Gpios(), "000");
    observer_.reset();
    manager_.reset();
  }
}

// A read failure ends detection: what the device had started (a docking
// still settling, a hall-sensor check) ends with it.
TEST_F(DockingManagerTest, EndOfDetectionStopsItsTimers) {
  struct Case {
    const char* name;
    // The keys reported down once the manager has started; {19} without 38 would be a mismatch if
    // the check ran.
    std::set<uint32_t> pressed;
    uint16_t type;  // Of the event written just before the failure.
    uint16_t code;
    FsmState state;
  };
  const Case kCases[] = {
      {"a docking still settling", {}, EV_KEY, kHallKey,
       FsmState::DockPending},
      {"a pending hall-sensor check", {19}, EV_MSC, 38, FsmState::Undocked},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!writer_.is_valid())
      writer_.reset(open(input_path_.c_str(), O_RDWR | O_CLOEXEC));
    metrics_.Clear();
    published_.clear();
    CreateManager();
    Start();
    // Set after Start, as code 19 held down earlier would dock the manager immediately.
    pressed_ = c.pressed;
    base::test::ScopedLogCapture log;
    // The device fails 40 ms after this event, inside both the 80 ms docking delay and the 500 ms
    // sensor check, so either timer is still pending. The 1000 ms that follow would let both
    // expire.
    WriteEvent(c.type, c.code, 1);
    Play("+40");
    writer_.reset();
    Play("+1000");
    EXPECT_FALSE(manager_->detection_enabled_for_testing());
    // The state is not rolled back: a docking that was settling stays in DockPending.
    EXPECT_EQ(manager_->fsm_state_for_testing(), c.state);
    EXPECT_EQ(published_, std::vector<DockingState>{U});
    EXPECT_EQ(Gpios(), "000");
    EXPECT_TRUE(metrics_.events().empty());
    // This line is logged when key states are asked for without an open device, so finding none
    // shows that the sensor check did not run after the failure.
    EXPECT_EQ(log.CountContaining("input event fd is not valid"), 0u);
    observer_.reset();
    manager_.reset();
  }
}

// One bad setting of any kind disables detection as a whole: the manager can still be constructed
// and called, but it publishes nothing and writes to no GPIO file.
TEST_F(DockingManagerTest, BadConfigurationDisablesDetection) {
  struct Case {
    const char* name;
    const char* switch_name;
    const char* value;  // Null: the switch is removed.
    logging::LogSeverity severity;
    const char* log;
  };
  // Kept in a named string because the table below stores pointers into it.
  const std::string kMissing =
      "Missing dock detection configuration; disabling. Missing one or more "
      "of: input-event-path, pogo-power-en-path, usb-select-path, "
      "pogo-usb-en-path";
  // Each row breaks a single switch and leaves the others valid. Key codes that do not parse as
  // unsigned numbers, such as "-19" and "12abc", are reported like absent ones. A GPIO file that
  // cannot be opened is logged as a warning, the other problems as errors, yet all of them disable
  // detection.
  const Case kCases[] = {
      {"no hall key code", "hall-sensor-default-key-code", nullptr,
       logging::LOGGING_ERROR, "\"hall-sensor-default-key-code\" not provided."},
      {"hall key code not a number", "hall-sensor-default-key-code", "-19",
       logging::LOGGING_ERROR, "\"hall-sensor-default-key-code\" not provided."},
      {"fault key code not a number", "usb-protection-ic-fault-key-code",
       "12abc", logging::LOGGING_ERROR,
       "\"usb-protection-ic-fault-key-code\" not provided."},
      {"no input path", "input-event-path", nullptr, logging::LOGGING_ERROR,
       kMissing.c_str()},
      {"empty pogo USB path", "pogo-usb-en-path", "", logging::LOGGING_ERROR,
       kMissing.c_str()},
      {"input device missing", "input-event-path", "/nonexistent/event0",
       logging::LOGGING_ERROR, "Failed to open input device. errno=2"},
      {"pogo power file missing", "pogo-power-en-path", "/nonexistent/a",
       logging::LOGGING_WARNING,
       "Failed to open pogo power gpio device: /nonexistent/a"},
      {"USB select file missing", "usb-select-path", "/nonexistent/b",
       logging::LOGGING_WARNING,
       "Failed to open usb_mux_select gpio device: /nonexistent/b"},
      {"pogo USB file missing", "pogo-usb-en-path", "/nonexistent/c",
       logging::LOGGING_WARNING,
       "Failed to open pogo usb enable gpio device: /nonexistent/c"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Restores the fixture's switches at the end of the iteration, so faults do not add up from
    // case to case.
    base::test::ScopedCommandLine scoped_switches;
    if (c.value)
      SetSwitch(c.switch_name, c.value);
    else
      RemoveSwitch(c.switch_name);
    base::test::ScopedLogCapture log;
    CreateManager();
    // Checked before Start, as the configuration is judged during construction.
    EXPECT_TRUE(log.Contains(c.severity, c.log));
    EXPECT_FALSE(manager_->detection_enabled_for_testing());
    Start();
    EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                             "Not starting docking detector (disabled)."));
    // Events that would use the timers are safe and change nothing.
    Play("dock +100 hot +100 cool undock +100");
    EXPECT_EQ(manager_->fsm_state_for_testing(), FsmState::Undocked);
    EXPECT_EQ(observer_->ReadValue(), U);
    // The observer can read the initial Undocked, but a disabled manager's Start does not publish
    // it again.
    EXPECT_TRUE(published_.empty());
    // Even the GPIO files whose paths were right keep their marker.
    EXPECT_EQ(Gpios(), "xxx");
    // The query has no open input device to ask, even where only a GPIO path was wrong. It logs an
    // error and answers false.
    EXPECT_FALSE(manager_->IsHallSensorTriggered());
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                             "input event fd is not valid"));
    observer_.reset();
    manager_.reset();
  }
}

TEST_F(DockingManagerTest, FailedGpioWriteLeavesTheOthersAndTheStateAlone) {
  // Every write to /dev/full fails.
  SetSwitch("usb-select-path", "/dev/full");
  CreateManager();
  base::test::ScopedLogCapture log;
  // Start already writes the "off" values, so the failing file is hit here and again on docking.
  Start();
  Play("down +80");
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "write to usb_mux_select_file_ failed."));
  // Read one by one instead of through Gpios(), whose "usb_mux" file is not the one configured in
  // this test.
  std::string pogo_usb, pogo_power;
  ASSERT_TRUE(base::ReadFileToString(base::FilePath(Path("pogo_usb")),
                                     &pogo_usb));
  ASSERT_TRUE(base::ReadFileToString(base::FilePath(Path("pogo_power")),
                                     &pogo_power));
  EXPECT_EQ(pogo_usb + pogo_power, "11");
  // The outputs are written independently, and a failed write does not hold back the transition or
  // its publication.
  EXPECT_EQ(manager_->fsm_state_for_testing(), FsmState::Docked);
  EXPECT_EQ(observer_->ReadValue(), D);
}

TEST_F(DockingManagerTest, KeyStatesOfTheDevice) {
  // The device's own EVIOCGKEY request fails on a FIFO: not pressed.
  DockingManager manager(&metrics_);
  base::test::ScopedLogCapture log;
  // The manager has not been started: the query reads the device directly and does not depend on
  // running detection.
  EXPECT_FALSE(manager.IsHallSensorTriggered());
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, "Failed to get EVIOCGKEY"));

  // A key code beyond the bitmap's 768 keys is never pressed, even when
  // the device reports every key of the bitmap down.
  const DockingManager::KeyStateReader every_key_down = base::BindRepeating(
      [](int, DockingManager::KeyStateBitmap* keys) {
        keys->fill(0xff);
        return true;
      });
  // The bitmap has 96 bytes. Code 767 is the top bit of the last one (767 / 8 = 95, 767 % 8 = 7),
  // while 768 would fall in byte 96, past the end, and has to be rejected before indexing.
  const struct {
    const char* code;
    bool pressed;
  } kCodes[] = {{"767", true}, {"768", false}, {"5000", false}};
  for (const auto& c : kCodes) {
    SCOPED_TRACE(c.code);
    // The code is taken on construction, so each value needs a manager of its own.
    SetSwitch("hall-sensor-default-key-code", c.code);
    DockingManager all_down(&metrics_, every_key_down);
    EXPECT_EQ(all_down.IsHallSensorTriggered(), c.pressed);
  }
}

}  // namespace
}  // namespace ondrel
