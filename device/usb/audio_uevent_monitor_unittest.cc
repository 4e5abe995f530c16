/*
 * Feeds hand-built uevents and a temporary sysfs tree to an AudioUeventMonitor and checks which
 * observer calls and log lines come out. One RecordingObserver plays the four observer roles and
 * writes the calls as text into a single list, so that the order across roles is checked too. The
 * uevent table sets the observers first, clears what that reported, then sends one message. The
 * sysfs table builds its tree first, because the initial state is reported while the observers are
 * being set. Further tests cover an observer that is gone, empty device paths and the reading of a
 * single boolean.
 */
#include "device/usb/audio_uevent_monitor.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/memory/weak_ptr.h"
#include "base/strings/string_util.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using std::string_literals::operator""s;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::LogLines;

constexpr char kAmp[] = "/devices/platform/amp";
// Lies below the amplifier's path: creating this directory creates the amplifier's as well, and a
// uevent for it must not count as one for the amplifier.
constexpr char kBrownout[] = "/devices/platform/amp/brownout";
constexpr char kUsbAudio[] = "/devices/virtual/u_audio/uac";
constexpr char kBuffer[] = "/devices/virtual/audio_buffer";

// Every report, in order, as text.
class RecordingObserver : public AmpPowerObserver,
                          public AmpBrownoutObserver,
                          public UsbAudioObserver,
                          public AudioBufferEventObserver {
 public:
  void OnAmpPoweredOn() override { calls.push_back("AmpOn"); }
  void OnAmpPoweredOff() override { calls.push_back("AmpOff"); }
  void OnAmpBrownout(bool enabled) override {
    // The argument becomes part of the text, so one comparison of strings checks the call, its
    // argument and its place in the order.
    calls.push_back(enabled ? "Brownout(on)" : "Brownout(off)");
  }
  void OnSoundCardConfigured() override { calls.push_back("CardConfigured"); }
  void OnSoundCardRemoved() override { calls.push_back("CardRemoved"); }
  void OnHostConnection(bool connected) override {
    calls.push_back(connected ? "Connected" : "Disconnected");
  }
  // The table expects "Playing" for CAPTURE_STATUS=1: what the host plays is what this device
  // captures.
  void OnHostPlayback(bool playing) override {
    calls.push_back(playing ? "Playing" : "Stopped");
  }
  void OnSofIrqStatus(bool enabled) override {
    calls.push_back(enabled ? "Sof(on)" : "Sof(off)");
  }
  void OnUnderrun() override { calls.push_back("Underrun"); }

  // Setting the observers already adds entries here, so tests of later events clear it first.
  std::vector<std::string> calls;
  // Declared last, so it is destroyed first and the weak pointers end before |calls| does.
  base::WeakPtrFactory<RecordingObserver> weak_factory{this};
};

class AudioUeventMonitorTest : public testing::Test {
 protected:
  // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot be
  // used in a constructor.
  AudioUeventMonitorTest() { EXPECT_TRUE(sys_.CreateUniqueTempDir()); }

  base::FilePath SysfsDir(const std::string& devpath) {
    // FilePath::Append takes a relative path, hence the leading slash is dropped:
    // "/devices/platform/amp" becomes "devices/platform/amp" below the temporary root.
    return sys_.GetPath().Append(devpath.substr(1));
  }
  void WriteAttribute(const std::string& devpath, const char* name,
                      const std::string& text) {
    // Creates missing parents too and succeeds when the directory exists, so a second attribute
    // can be written beside the first.
    ASSERT_TRUE(base::CreateDirectory(SysfsDir(devpath)));
    ASSERT_TRUE(base::WriteFile(SysfsDir(devpath).Append(name), text));
  }

  // The temporary directory takes the place of the sysfs root, so the test's outcome does not
  // depend on the devices of the machine it runs on.
  std::unique_ptr<AudioUeventMonitor> MakeMonitor() {
    return std::make_unique<AudioUeventMonitor>(kAmp, kBrownout, kUsbAudio,
                                                kBuffer, sys_.GetPath());
  }
  // The expected calls and log lines follow the order of these setters: amplifier, brownout, USB
  // audio, audio buffer. Changing the order here means changing the tables.
  void SetObservers(AudioUeventMonitor& monitor) {
    monitor.SetAmpPowerObserver(observer_.weak_factory.GetWeakPtr());
    monitor.SetAmpBrownoutObserver(observer_.weak_factory.GetWeakPtr());
    monitor.SetUsbAudioObserver(observer_.weak_factory.GetWeakPtr());
    monitor.SetAudioBufferEventObserver(observer_.weak_factory.GetWeakPtr());
  }

  base::ScopedTempDir sys_;
  RecordingObserver observer_;
};

// A raw uevent as the dispatcher hands it over, and what follows.
struct UeventCase {
  const char* name;
  // Holds embedded NULs, so it must be passed with its size and not as a C string.
  std::string message;
  std::vector<std::string> calls;
  // Compared as a whole and in order; an empty list demands that nothing is logged.
  std::vector<std::string> logs;
};

// Test names and failures show the case by its name.
void PrintTo(const UeventCase& c, std::ostream* os) { *os << c.name; }

// These strings must stay above kUeventCases: objects in one source file are initialised in the
// order of their definitions, and the table copies them.
const std::string kAmpLog = "INFO: Received amplifier uevent";
const std::string kBrownoutLog = "INFO: Received amplifier brownout uevent";
const std::string kUsbLog = "INFO: Received USB audio uevent";
const std::string kBufferLog = "INFO: Received audio buffer uevent";

// The s suffix keeps what follows the first NUL, where a plain C string would end after the device
// path. Matching takes the full path: amp2 begins like the amplifier but gives neither call nor
// log line. For a followed device a valid message logs its INFO line before the values are read,
// so POWER_STATUS=on gives that line and then an ERROR, while a malformed message gives the ERROR
// alone. A readable CONNECTED_STATUS hides the other statuses, but the unreadable value 2 lets
// CAPTURE_STATUS=1 through as "Playing".
const UeventCase kUeventCases[] = {
    {"OtherDeviceIsNeitherParsedNorLogged",
     "change@/devices/platform/amp2\0ACTION=change\0POWER_STATUS=1\0"s,
     {},
     {}},
    {"BrokenMessageOfOtherDevice", "change@/devices/other\0ACTION\0"s, {}, {}},
    {"AmpPowersOn",
     "change@/devices/platform/amp\0ACTION=change\0POWER_STATUS=1\0"s,
     {"AmpOn"},
     {kAmpLog}},
    {"AmpPowersOff",
     "change@/devices/platform/amp\0ACTION=change\0POWER_STATUS=0\0"s,
     {"AmpOff"},
     {kAmpLog}},
    {"AmpAddDoesNothing",
     "add@/devices/platform/amp\0ACTION=add\0POWER_STATUS=1\0"s,
     {},
     {kAmpLog}},
    {"AmpWithoutActionDoesNothing",
     "change@/devices/platform/amp\0POWER_STATUS=1\0"s,
     {},
     {kAmpLog}},
    {"AmpWithoutStatusDoesNothing",
     "change@/devices/platform/amp\0ACTION=change\0"s,
     {},
     {kAmpLog}},
    {"AmpBadStatus",
     "change@/devices/platform/amp\0ACTION=change\0POWER_STATUS=on\0"s,
     {},
     {kAmpLog,
      "ERROR: Cannot convert the value of pair POWER_STATUS=onto boolean."}},
    {"InvalidUeventOfAFollowedDeviceIsDropped",
     "change@/devices/platform/amp\0ACTION\0"s,
     {},
     {"ERROR: Failed to parse uevent key/value pairs. "
      "ev.message='change@/devices/platform/amp'"}},
    {"BrownoutEnabled",
     "change@/devices/platform/amp/brownout\0ACTION=change\0"
     "BROWNOUT_STATUS=1\0"s,
     {"Brownout(on)"},
     {kBrownoutLog}},
    {"BrownoutDisabled",
     "change@/devices/platform/amp/brownout\0ACTION=change\0"
     "BROWNOUT_STATUS=0\0"s,
     {"Brownout(off)"},
     {kBrownoutLog}},
    {"UsbAdd", "add@/devices/virtual/u_audio/uac\0ACTION=add\0"s,
     {"CardConfigured"},
     {kUsbLog}},
    {"UsbRemove", "remove@/devices/virtual/u_audio/uac\0ACTION=remove\0"s,
     {"CardRemoved"},
     {kUsbLog}},
    {"UsbOtherActionDoesNothing",
     "bind@/devices/virtual/u_audio/uac\0ACTION=bind\0CAPTURE_STATUS=1\0"s,
     {},
     {kUsbLog}},
    {"ConnectionHidesTheRest",
     "change@/devices/virtual/u_audio/uac\0ACTION=change\0"
     "CONNECTED_STATUS=1\0CAPTURE_STATUS=1\0SOF_IRQ_STATUS=1\0"s,
     {"Connected"},
     {kUsbLog}},
    {"PlaybackThenInterrupt",
     "change@/devices/virtual/u_audio/uac\0ACTION=change\0"
     "CAPTURE_STATUS=0\0SOF_IRQ_STATUS=0\0"s,
     {"Stopped", "Sof(off)"},
     {kUsbLog}},
    {"InterruptAlone",
     "change@/devices/virtual/u_audio/uac\0ACTION=change\0"
     "SOF_IRQ_STATUS=1\0"s,
     {"Sof(on)"},
     {kUsbLog}},
    {"BadConnectionLetsPlaybackThrough",
     "change@/devices/virtual/u_audio/uac\0ACTION=change\0"
     "CONNECTED_STATUS=2\0CAPTURE_STATUS=1\0"s,
     {"Playing"},
     {kUsbLog,
      "ERROR: Cannot convert the value of pair CONNECTED_STATUS=2to "
      "boolean."}},
    {"Underrun",
     "change@/devices/virtual/audio_buffer\0ACTION=change\0XRUN=1\0"s,
     {"Underrun"},
     {kBufferLog}},
    {"XrunZeroDoesNothing",
     "change@/devices/virtual/audio_buffer\0ACTION=change\0XRUN=0\0"s,
     {},
     {kBufferLog}},
    {"XrunYesIsRefused",
     "change@/devices/virtual/audio_buffer\0ACTION=change\0XRUN=yes\0"s,
     {},
     {kBufferLog,
      "ERROR: Cannot convert the value of pair XRUN=yesto boolean."}},
};

class AudioUeventTableTest : public AudioUeventMonitorTest,
                             public testing::WithParamInterface<UeventCase> {
};

TEST_P(AudioUeventTableTest, Dispatches) {
  const UeventCase& c = GetParam();
  auto monitor = MakeMonitor();
  {
    // Takes the start-up lines about the empty sysfs tree; the scope ends this capture before the
    // one that is compared begins.
    base::test::ScopedLogCapture quiet;
    SetObservers(*monitor);
  }
  // With no amplifier directory, setting the observers has already reported "AmpOff", which would
  // otherwise precede the case's own calls.
  observer_.calls.clear();
  base::test::ScopedLogCapture log;
  monitor->OnUevent(c.message.data(), c.message.size());
  EXPECT_EQ(observer_.calls, c.calls);
  EXPECT_EQ(LogLines(log), c.logs);
}

INSTANTIATE_TEST_SUITE_P(
    Uevents, AudioUeventTableTest, testing::ValuesIn(kUeventCases),
    [](const testing::TestParamInfo<UeventCase>& info) {
      // googletest accepts only letters, digits and underscores here, and the names must be unique
      // within the table.
      return std::string(info.param.name);
    });

TEST_F(AudioUeventMonitorTest, UeventsAfterTheObserverIsGoneAreDropped) {
  auto monitor = MakeMonitor();
  {
    base::test::ScopedLogCapture quiet;
    SetObservers(*monitor);
  }
  observer_.calls.clear();
  // Ends the weak pointers as the observer's destruction would, but leaves the object alive so
  // that |calls| can still be inspected.
  observer_.weak_factory.InvalidateWeakPtrs();
  // One message for each of three observer roles; with live pointers the same messages give
  // "AmpOn", "CardConfigured" and "Underrun" in the table above.
  for (const std::string& message :
       {"change@/devices/platform/amp\0ACTION=change\0POWER_STATUS=1\0"s,
        "add@/devices/virtual/u_audio/uac\0ACTION=add\0"s,
        "change@/devices/virtual/audio_buffer\0ACTION=change\0XRUN=1\0"s}) {
    monitor->OnUevent(message.data(), message.size());
  }
  EXPECT_THAT(observer_.calls, IsEmpty());
}

// The sysfs tree at start-up and what the observers hear of it. Log lines
// name the sysfs root as "$SYS".
struct SysfsCase {
  const char* name;
  std::optional<std::string> power_status;  // Amplifier directory absent.
  // USB directory absent; "" for a directory without attributes.
  std::optional<std::string> connected_status;
  // Must be set whenever |connected_status| holds text, because the test then dereferences it;
  // otherwise it is ignored.
  std::optional<std::string> capture_status;
  // If true, the amplifier's directory exists as well, even without |power_status|, since the
  // brownout directory lies inside it.
  bool brownout_and_buffer_dirs;
  std::vector<std::string> calls;
  std::vector<std::string> logs;
};

// Test names and failures show the case by its name.
void PrintTo(const SysfsCase& c, std::ostream* os) { *os << c.name; }

// "$SYS" stands for a path known only at run time; the test puts the temporary directory in its
// place before comparing.
const char kNoBrownout[] =
    "WARNING: Amp brownout sysfs not found, since it may not be configured. "
    "amp_brownout_sysfs_dir=$SYS/devices/platform/amp/brownout";
const char kNoUsb[] =
    "WARNING: UAC sysfs not found, since it may not be configured. "
    "usb_audio_sysfs_dir=$SYS/devices/virtual/u_audio/uac";
const char kNoBuffer[] =
    "WARNING: Audio buffer sysfs not found, since it may not be configured. "
    "audio_buffer_sysfs_dir=$SYS/devices/virtual/audio_buffer";

// Values count with or without a final newline: "1\n" is on and "0" is off. Unlike a change
// uevent, start-up reports connection and playback together, so HostPlaying expects both
// "Connected" and "Playing". An absent USB directory gives one warning and no USB call, whereas a
// directory without attributes still gives "CardConfigured", with both states read as false.
const SysfsCase kSysfsCases[] = {
    {"NothingProbed",
     std::nullopt,
     std::nullopt,
     std::nullopt,
     false,
     {"AmpOff"},
     {"ERROR: Amp sysfs not found, since the driver may not be probed. "
      "amp_sysfs_dir=$SYS/devices/platform/amp",
      "INFO: Initial amp power state: false", kNoBrownout, kNoUsb,
      kNoBuffer}},
    {"AmpOn",
     "1\n",
     std::nullopt,
     std::nullopt,
     true,
     {"AmpOn"},
     {"INFO: Initial amp power state: true", kNoUsb}},
    {"AmpOff",
     "0",
     std::nullopt,
     std::nullopt,
     true,
     {"AmpOff"},
     {"INFO: Initial amp power state: false", kNoUsb}},
    {"AmpGarbageCountsAsOff",
     "on\n",
     std::nullopt,
     std::nullopt,
     true,
     {"AmpOff"},
     {"ERROR: Got unexpected value=on from "
      "sysfs_file=$SYS/devices/platform/amp/power_status, expected '0' or "
      "'1'.Returning default_value=0",
      "INFO: Initial amp power state: false", kNoUsb}},
    {"CardIdle",
     "1\n",
     "0\n",
     "0\n",
     true,
     {"AmpOn", "CardConfigured", "Disconnected", "Stopped"},
     {"INFO: Initial amp power state: true",
      "INFO: Initial host connection state: false",
      "INFO: Initial host playback state: false"}},
    {"HostPlaying",
     "1\n",
     "1\n",
     "1\n",
     true,
     {"AmpOn", "CardConfigured", "Connected", "Playing"},
     {"INFO: Initial amp power state: true",
      "INFO: Initial host connection state: true",
      "INFO: Initial host playback state: true"}},
    {"MissingAttributesCountAsZero",
     "1\n",
     "",
     "",
     true,
     {"AmpOn", "CardConfigured", "Disconnected", "Stopped"},
     {"INFO: Initial amp power state: true",
      "ERROR: Error in reading from "
      "sysfs_file=$SYS/devices/virtual/u_audio/uac/connected_status. "
      "Returning default_value=0",
      "INFO: Initial host connection state: false",
      "ERROR: Error in reading from "
      "sysfs_file=$SYS/devices/virtual/u_audio/uac/capture_status. "
      "Returning default_value=0",
      "INFO: Initial host playback state: false"}},
};

class AudioSysfsTableTest : public AudioUeventMonitorTest,
                            public testing::WithParamInterface<SysfsCase> {};

TEST_P(AudioSysfsTableTest, ReportsTheInitialState) {
  const SysfsCase& c = GetParam();
  if (c.power_status) WriteAttribute(kAmp, "power_status", *c.power_status);
  // Three states: no value leaves the directory out, "" creates it empty so that reading the
  // attributes fails, and text writes both attributes.
  if (c.connected_status) {
    ASSERT_TRUE(base::CreateDirectory(SysfsDir(kUsbAudio)));
    if (!c.connected_status->empty()) {
      WriteAttribute(kUsbAudio, "connected_status", *c.connected_status);
      WriteAttribute(kUsbAudio, "capture_status", *c.capture_status);
    }
  }
  if (c.brownout_and_buffer_dirs) {
    ASSERT_TRUE(base::CreateDirectory(SysfsDir(kBrownout)));
    ASSERT_TRUE(base::CreateDirectory(SysfsDir(kBuffer)));
  }
  // The tree has to be complete by now, because the setters below look at it once and report what
  // they find.
  auto monitor = MakeMonitor();
  // Starts after construction, so the expected lines are those of SetObservers alone.
  base::test::ScopedLogCapture log;
  SetObservers(*monitor);
  EXPECT_EQ(observer_.calls, c.calls);
  std::vector<std::string> expected;
  // Taken by copy, because the replacement edits the string in place and the table is const.
  for (std::string line : c.logs) {
    base::ReplaceSubstringsAfterOffset(&line, 0, "$SYS", sys_.GetPath().value());
    expected.push_back(line);
  }
  EXPECT_EQ(LogLines(log), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, AudioSysfsTableTest, testing::ValuesIn(kSysfsCases),
    [](const testing::TestParamInfo<SysfsCase>& info) {
      return std::string(info.param.name);
    });

// An empty switch means no device: not "/sys" itself, even though that
// directory exists.
TEST_F(AudioUeventMonitorTest, EmptySwitchFollowsNoDevice) {
  // Starts before construction, unlike in the sysfs table, because the four errors about unset
  // switches come first in the expected list.
  base::test::ScopedLogCapture log;
  AudioUeventMonitor monitor("", "", "", "", sys_.GetPath());
  SetObservers(monitor);
  // The amplifier's state is reported even without a device, and counts as off.
  EXPECT_THAT(observer_.calls, ElementsAre("AmpOff"));
  EXPECT_THAT(
      LogLines(log),
      ElementsAre(
          "ERROR: Unable to monitor amplifier events. Switch "
          "--amp-uevent-path is not set.",
          "ERROR: Unable to monitor amplifier brownout events. Switch "
          "--amp-brownout-uevent-path is not set.",
          "ERROR: Unable to monitor USB audio events. Switch "
          "--usb-audio-uevent-path is not set.",
          "ERROR: Unable to monitor audio buffer events. Switch "
          "--audio-buffer-uevent-path is not set.",
          "ERROR: Amp sysfs not found, since the driver may not be probed. "
          "amp_sysfs_dir=",
          "INFO: Initial amp power state: false",
          "WARNING: Amp brownout sysfs not found, since it may not be "
          "configured. amp_brownout_sysfs_dir=",
          "WARNING: UAC sysfs not found, since it may not be configured. "
          "usb_audio_sysfs_dir=",
          "WARNING: Audio buffer sysfs not found, since it may not be "
          "configured. audio_buffer_sysfs_dir="));
  log.Clear();
  observer_.calls.clear();
  // A message without a device path matches no unfollowed device.
  const std::string headless = "add@\0ACTION=add\0"s;
  monitor.OnUevent(headless.data(), headless.size());
  EXPECT_THAT(observer_.calls, IsEmpty());
  EXPECT_THAT(LogLines(log), IsEmpty());
}

// Three outcomes are told apart: true, false and no value. A missing key gives no value silently,
// while a key with an unusable value gives no value and logs an ERROR, hence two lines for the
// three nullopt results.
TEST(ReadBoolFromUeventTest, Values) {
  Uevent uevent;
  uevent.valid = true;
  // "10" begins with a valid digit, which shows that the whole value is compared and not its first
  // character.
  uevent.vars = {{"ONE", "1"}, {"ZERO", "0"}, {"EMPTY", ""}, {"TWO", "10"}};
  base::test::ScopedLogCapture log;
  EXPECT_EQ(ReadBoolFromUevent(uevent, "ONE"), true);
  EXPECT_EQ(ReadBoolFromUevent(uevent, "ZERO"), false);
  EXPECT_EQ(ReadBoolFromUevent(uevent, "MISSING"), std::nullopt);
  EXPECT_EQ(ReadBoolFromUevent(uevent, "EMPTY"), std::nullopt);
  EXPECT_EQ(ReadBoolFromUevent(uevent, "TWO"), std::nullopt);
  EXPECT_THAT(
      LogLines(log),
      ElementsAre("ERROR: Cannot convert the value of pair EMPTY=to boolean.",
                  "ERROR: Cannot convert the value of pair TWO=10to boolean."));
}

}  // namespace
}  // namespace ondrel
