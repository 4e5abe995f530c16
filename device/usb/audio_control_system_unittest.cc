/*
 * Runs AudioControlSystem against an ordinary file in a temporary directory instead of a sysfs
 * attribute. The scripted cases overwrite the file with a marker before each operation and read it
 * back afterwards, so a write shows even when it repeats the previous value. The log tests capture
 * messages to check what construction reports and how a missing file is handled.
 */
#include "device/usb/audio_control_system.h"

#include <memory>
#include <string>

#include "base/files/file_util.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

// A script of operations, one letter each: S Start, T Stop, E/e earcon
// playing on/off, R/r released for debugging on/off, D destroy. After each
// one the test notes what was written to the control file: "0" or "1", or
// "-" for nothing.
struct Case {
  const char* name;
  const char* initial;  // File content at construction.
  const char* script;
  const char* writes;
};

// In SERre the start writes 1 and the earcon 0; the release and the return write nothing because
// the earcon still holds the bridge, and its end writes 1, giving 10--1. In SRT the stop writes 0
// although the release already did, since Stop does not look at the holds, giving 100.
const Case kCases[] = {
    {"RunningBridgeIsTakenAsStarted", "1\n", "S", "-"},
    {"StartAndStop", "0", "SST", "1-0"},
    {"EarconHoldsTheBridgeUntilItEnds", "0", "ESe", "--1"},
    {"EarconWhileRunningStopsAndRestarts", "0", "SEe", "101"},
    {"DebugReleaseAndBack", "0", "SRr", "101"},
    {"DebugReturnWaitsForTheEarcon", "0", "SERre", "10--1"},
    {"EarconDuringReleaseWritesNothing", "0", "SREer", "10--1"},
    {"StopWhileReleasedWritesAgain", "0", "SRT", "100"},
    {"NothingWhileNotStarted", "0", "EeRrT", "-----"},
    {"UnexpectedValueCountsAsStopped", "2", "S", "1"},
    {"UnchangedFlagsWriteNothing", "0", "SEERRrre", "10-----1"},
    {"DestructionStopsAStartedBridge", "0", "SD", "10"},
    {"DestructionOfAStoppedBridgeWritesNothing", "0", "D", "-"},
};

class AudioControlSystemTest : public ::testing::TestWithParam<Case> {};

TEST_P(AudioControlSystemTest, WritesOnlyOnTransitions) {
  const Case& c = GetParam();
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  base::FilePath path = dir.GetPath().Append("audio_bridge");
  ASSERT_TRUE(base::WriteFile(path, c.initial));
  // Held by pointer so that D can destroy it within the script and the destructor's write is still
  // read back. Without D it is destroyed after the comparison, so that write is not noted.
  auto control = std::make_unique<AudioControlSystem>(path);

  std::string writes;
  for (const char* op = c.script; *op; ++op) {
    ASSERT_TRUE(base::WriteFile(path, "-"));  // Marks "nothing written".
    switch (*op) {
      case 'S':
        control->Start();
        break;
      case 'T':
        control->Stop();
        break;
      case 'E':
        control->SetEarconPlaying(true);
        break;
      case 'e':
        control->SetEarconPlaying(false);
        break;
      case 'R':
        control->SetReleasedForDebugging(true);
        break;
      case 'r':
        control->SetReleasedForDebugging(false);
        break;
      case 'D':
        // D has to be the last letter of a script: a later one would call through a null pointer.
        control.reset();
        break;
    }
    std::string content;
    ASSERT_TRUE(base::ReadFileToString(path, &content));
    writes += content;
  }
  EXPECT_EQ(c.writes, writes);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scripts, AudioControlSystemTest,
                         ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(AudioControlSystemLogTest, ConstructionReportsWhatItFound) {
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  base::FilePath path = dir.GetPath().Append("audio_bridge");
  {
    ASSERT_TRUE(base::WriteFile(path, "2"));
    base::test::ScopedLogCapture log;
    AudioControlSystem control(path);
    EXPECT_TRUE(
        log.Contains(logging::LOGGING_ERROR,
                     "Got unexpected value=2 from sysfs_file=" + path.value() +
                         ", expected '0' or '1'.Returning default_value=0"));
    EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                             "|system_control_path| :" + path.value()));
    EXPECT_TRUE(
        log.Contains(logging::LOGGING_INFO, "System audio bridge stopped"));
  }
  {
    // The trailing newline does not keep the value from being read as 1.
    ASSERT_TRUE(base::WriteFile(path, "1\n"));
    base::test::ScopedLogCapture log;
    AudioControlSystem control(path);
    EXPECT_TRUE(
        log.Contains(logging::LOGGING_INFO, "System audio bridge started"));
  }
}

TEST(AudioControlSystemLogTest, MissingFileIsNeverCreated) {
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  base::FilePath path = dir.GetPath().Append("missing");
  base::test::ScopedLogCapture log;
  AudioControlSystem control(path);
  EXPECT_TRUE(
      log.Contains(logging::LOGGING_ERROR, path.value() + " does not exist."));
  EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                           "Error in reading from sysfs_file=" + path.value() +
                               ". Returning default_value=0"));
  // Start fails to write 1, the earcon's start fails to write 0 and its end fails to write 1: two
  // failed starts and one failed stop. The destructor's own attempt to stop comes after the
  // counts.
  control.Start();
  control.SetEarconPlaying(true);
  control.SetEarconPlaying(false);
  EXPECT_EQ(2u, log.CountContaining(
                    "Cannot start system audio bridge: failed to write to " +
                    path.value()));
  EXPECT_EQ(1u, log.CountContaining(
                    "Cannot stop system audio bridge: failed to write to " +
                    path.value()));
  EXPECT_FALSE(base::PathExists(path));
}

}  // namespace
}  // namespace ondrel
