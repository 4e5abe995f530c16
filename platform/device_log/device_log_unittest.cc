/*
 * Writes through the device log calls and reads the buffer files back with ReadBuffer and
 * ReadMessages. The fixture points DEVICE_LOG_DIR into a new temporary directory for each test, so
 * buffers start without files and the tests can reuse the same buffer numbers.
 */
#include "platform/device_log/device_log.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"
#include "platform/device_log/device_log_reader.h"

namespace device_log {
namespace {

class DeviceLogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
    // A directory not made yet: the library creates it.
    override_.emplace("DEVICE_LOG_DIR", dir_.GetPath().Append("log").value());
  }

  base::ScopedTempDir dir_;
  // Declared after dir_ and so destroyed before it: the variable is restored before the directory
  // is deleted.
  std::optional<base::ScopedEnvironmentVariableOverride> override_;
};

TEST_F(DeviceLogTest, RecordsKeepFieldsAndText) {
  const int pid = getpid();
  EXPECT_GT(__kestrix_log_buf_print(7, 6, nullptr, "%s", "{"), 0);
  EXPECT_GT(__kestrix_log_buf_print(7, 6, "tag", "%d items", 3), 0);
  // Tab, backslash and line break are the characters the line format escapes. The record must
  // still come back as a single one with both texts unchanged.
  EXPECT_GT(__kestrix_log_buf_print(7, 4, "t\tg", "a\\b\nc\td"), 0);
  EXPECT_GT(__kestrix_log_print(4, "CrashcountReset", "started"), 0);
  EXPECT_EQ(ReadBuffer(7),
            (std::vector<Record>{{pid, 6, "", "{"},
                                 {pid, 6, "tag", "3 items"},
                                 {pid, 4, "t\tg", "a\\b\nc\td"}}));
  EXPECT_EQ(ReadBuffer(KESTRIX_LOG_ID_MAIN),
            (std::vector<Record>{{pid, 4, "CrashcountReset", "started"}}));
  EXPECT_TRUE(ReadBuffer(KESTRIX_LOG_ID_SYSTEM).empty());
}

TEST_F(DeviceLogTest, ClearRemovesOnlyThatProcessInThatBuffer) {
  const int pid = getpid();
  __kestrix_log_buf_print(7, 6, "", "mine 1");
  // The child supplies a second real pid. Waiting for it places its line between "mine 1" and
  // "mine 2", so the clear has to remove lines on both sides of one it keeps.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    __kestrix_log_buf_print(7, 6, "", "child");
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  __kestrix_log_buf_print(7, 6, "", "mine 2");
  __kestrix_log_buf_print(3, 6, "", "other buffer");

  EXPECT_EQ(__kestrix_log_clear_with_pid(7, pid), 0);
  EXPECT_TRUE(ReadMessages(7, pid).empty());
  EXPECT_EQ(ReadMessages(7, child), std::vector<std::string>{"child"});
  EXPECT_EQ(ReadMessages(3, pid), std::vector<std::string>{"other buffer"});
  __kestrix_log_buf_print(7, 6, "", "after");
  EXPECT_EQ(ReadMessages(7, pid), std::vector<std::string>{"after"});
  // Clearing an empty or missing buffer is fine.
  EXPECT_EQ(__kestrix_log_clear_with_pid(9, pid), 0);
}

TEST_F(DeviceLogTest, UnwritableDirectoryIsAnError) {
  // Hides the fixture's override until the test ends. Directories cannot be created under /proc,
  // not even by root.
  base::ScopedEnvironmentVariableOverride bad("DEVICE_LOG_DIR",
                                              "/proc/no/such/dir");
  EXPECT_LT(__kestrix_log_buf_print(7, 6, "", "lost"), 0);
  EXPECT_LT(__kestrix_log_clear_with_pid(7, getpid()), 0);
}

}  // namespace
}  // namespace device_log
