/*
 * Checks the request bytes, return value and log records of ResetCrashCounter, using a temporary
 * file in place of the device. FakeSet copies each request into g_seen and fails when
 * g_refuse_with is not zero; SetUp resets both before each test. The last two tests use the real
 * request function and the program itself.
 */
#include "tools/maintenance/crashcount_reset.h"

#include <errno.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"
#include "platform/device_log/device_log.h"
#include "platform/device_log/device_log_reader.h"
#include "base/test/run_program.h"

namespace ondrel::maintenance {
namespace {

using base::test::ProgramResult;
using base::test::RunProgram;

// What the played driver saw and answers.
FlashTsSetRequest g_seen;
int g_refuse_with = 0;

int FakeSet(int, FlashTsSetRequest* request) {
  // Copied because the request is a local of ResetCrashCounter and is gone once that returns.
  g_seen = *request;
  if (g_refuse_with != 0) {
    errno = g_refuse_with;
    return -1;
  }
  return 0;
}

class CrashcountResetTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
    log_dir_.emplace("DEVICE_LOG_DIR", dir_.GetPath().value() + "/log");
    device_ = dir_.GetPath().value() + "/fts";
    ASSERT_TRUE(base::WriteFile(base::FilePath(device_), ""));
    g_refuse_with = 0;
    // A filler other than zero, so that the comparison cannot succeed on an untouched g_seen if
    // FakeSet is never called.
    memset(&g_seen, 0x55, sizeof(g_seen));
  }

  std::vector<device_log::Record> Log(int buffer) {
    return device_log::ReadBuffer(buffer);
  }

  base::ScopedTempDir dir_;
  // Optional because its value depends on the temporary path, which exists only from SetUp on.
  std::optional<base::ScopedEnvironmentVariableOverride> log_dir_;
  std::string device_;
};

TEST_F(CrashcountResetTest, SetsTheEmptyValueAndLogsSuccess) {
  EXPECT_EQ(ResetCrashCounter(device_.c_str(), &FakeSet), 0);
  FlashTsSetRequest expected;
  memset(&expected, 0, sizeof(expected));
  strcpy(expected.key, "crashcounter.kestrix");
  // Compares the whole structure, including the bytes after the key and the full value.
  EXPECT_EQ(memcmp(&g_seen, &expected, sizeof(expected)), 0);

  int pid = getpid();
  EXPECT_EQ(Log(KESTRIX_LOG_ID_MAIN),
            (std::vector<device_log::Record>{
                {pid, 4, "CrashcountReset", "crashcount_reset start"}}));
  EXPECT_EQ(Log(KESTRIX_LOG_ID_SYSTEM),
            (std::vector<device_log::Record>{
                {pid, 4, "CrashcountReset", "crashcount_reset: succeed"}}));
}

TEST_F(CrashcountResetTest, Failures) {
  struct Case {
    bool device_present;
    int refuse_with;
    int result;
    std::string message;
  } cases[] = {
      {false, 0, -ENOENT, "crashcount_reset: cant open FTS_DEVICE"},
      {true, EACCES, -13, "crashcount_reset: FLASH_TS_IO_SET failed -13"},
  };
  for (const Case& c : cases) {
    // The first case fails at open, before FakeSet is reached; the second opens and is refused.
    std::string path = c.device_present ? device_ : device_ + ".missing";
    g_refuse_with = c.refuse_with;
    EXPECT_EQ(ResetCrashCounter(path.c_str(), &FakeSet), c.result);
    std::vector<device_log::Record> system = Log(KESTRIX_LOG_ID_SYSTEM);
    ASSERT_FALSE(system.empty());
    // Both cases log to the same buffer, so only the newest record belongs to this one.
    EXPECT_EQ(system.back(),
              (device_log::Record{getpid(), 6, "CrashcountReset", c.message}));
  }
}

// The real request on a node that is not the driver's is refused by the
// kernel, and the exit status carries the error.
TEST_F(CrashcountResetTest, RealRequestOnAPlainFile) {
  EXPECT_EQ(ResetCrashCounter(device_.c_str(), &IssueFlashTsSet), -ENOTTY);
}

// The program returns -ENOENT, that is -2, and an exit status keeps the low eight bits: 256 - 2 =
// 254.
TEST_F(CrashcountResetTest, ProgramWithoutTheDeviceExits254) {
  // On a machine with the device the program would really clear its counter.
  if (access(kFlashTsDevice, F_OK) == 0)
    GTEST_SKIP() << "this machine has a flash key-value device";
  ProgramResult result = RunProgram({CRASHCOUNT_RESET_PATH});
  EXPECT_EQ(result.status, 254);
}

}  // namespace
}  // namespace ondrel::maintenance
