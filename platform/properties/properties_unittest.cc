/*
 * Checks the C property calls together with the propctl program. The fixture names a temporary
 * store directory in the environment, which processes started with popen or fork inherit, so they
 * all work on the same files. One test forks a writer and reads while it runs, to catch values
 * that are only partly written.
 */
#include "platform/properties/properties.h"

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"
#include "platform/properties/property_store.h"

namespace {

class PropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    dir_override_.emplace(property_standin::kStoreDirVariable,
                          temp_dir_.GetPath().value());
  }

  // Runs propctl with |args| and returns what it printed, or "exit N".
  std::string RunPropctl(const std::string& args) {
    FILE* pipe = popen((std::string(PROPCTL_PATH) + " " + args).c_str(), "r");
    if (!pipe) return "popen failed";
    std::string output;
    char buffer[256];
    // fread returns 0 once propctl has closed its output, which ends the loop.
    while (size_t got = fread(buffer, 1, sizeof(buffer), pipe)) {
      output.append(buffer, got);
    }
    int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return "exit " + std::to_string(WEXITSTATUS(status));
    }
    return output;
  }

  base::ScopedTempDir temp_dir_;
  // Destroyed before temp_dir_, so the variable no longer names the directory when that is
  // deleted.
  std::optional<base::ScopedEnvironmentVariableOverride> dir_override_;
};

TEST_F(PropertiesTest, GetReturnsLengthValueOrDefault) {
  // The longest value allowed: with its NUL it fills the 92 bytes of the caller's buffer exactly.
  ASSERT_EQ(property_set("ro.full", std::string(91, 'f').c_str()), 0);
  ASSERT_EQ(property_set("ro.short", "abc"), 0);
  const std::string long_default(120, 'd');
  const struct {
    const char* key;
    const char* default_value;
    int result;
    std::string value;
  } kCases[] = {
      {"ro.short", nullptr, 3, "abc"},
      {"ro.short", "fallback", 3, "abc"},
      {"ro.full", nullptr, 91, std::string(91, 'f')},
      {"ro.unset", nullptr, 0, ""},
      {"ro.unset", "fallback", 8, "fallback"},
      {"ro.unset", long_default.c_str(), 91, std::string(91, 'd')},
      {"bad/key", "fallback", -1, ""},
      {"a.key.that.is.much.too.long.for.it", nullptr, -1, ""},
  };
  for (const auto& c : kCases) {
    char value[PROPERTY_VALUE_MAX];
    // The filler makes a buffer that was left untouched or not terminated at the right place fail
    // the comparison.
    memset(value, 'x', sizeof(value));
    EXPECT_EQ(property_get(c.key, value, c.default_value), c.result) << c.key;
    EXPECT_EQ(std::string(value), c.value) << c.key;
  }
}

TEST_F(PropertiesTest, SetRefusesWhatTheServiceCannotHold) {
  // The limits count bytes without the NUL: a key of 31 passes and one of 32 fails, and a value of
  // 92 is one byte too long.
  EXPECT_EQ(property_set(std::string(31, 'k').c_str(), "v"), 0);
  EXPECT_EQ(property_set(std::string(32, 'k').c_str(), "v"), -1);
  EXPECT_EQ(property_set("k", std::string(92, 'v').c_str()), -1);
  EXPECT_EQ(property_set(nullptr, "v"), -1);
}

TEST_F(PropertiesTest, AnotherProcessSeesTheValues) {
  // propctl prints nothing on a successful set, and a failure would come back as "exit N", so
  // empty output means success.
  EXPECT_EQ(RunPropctl("set persist.glent.client_id abc-123"), "");
  char value[PROPERTY_VALUE_MAX];
  EXPECT_EQ(property_get("persist.glent.client_id", value, nullptr), 7);
  EXPECT_STREQ(value, "abc-123");

  ASSERT_EQ(property_set("ro.hardware", "dock"), 0);
  EXPECT_EQ(RunPropctl("get ro.hardware"), "dock\n");
  EXPECT_EQ(RunPropctl("get ro.unset fallback"), "fallback\n");
  EXPECT_EQ(RunPropctl("list"),
            "persist.glent.client_id=abc-123\nro.hardware=dock\n");
  EXPECT_EQ(RunPropctl("reset"), "");
  EXPECT_EQ(RunPropctl("list"), "persist.glent.client_id=abc-123\n");
  // A refused key is a failed operation and exits with 1; an unknown command is a usage error and
  // exits with 2.
  EXPECT_EQ(RunPropctl("set ../x y"), "exit 1");
  EXPECT_EQ(RunPropctl("frobnicate"), "exit 2");
}

TEST_F(PropertiesTest, ReadsNeverSeePartOfAWrite) {
  const std::string kShort = "short";
  // The two values share no character and differ in length, so a mixture of them equals neither.
  const std::string kLong(91, 'L');
  ASSERT_EQ(property_set("glent.flip", kShort.c_str()), 0);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    for (int i = 0; i < 2000; ++i) {
      if (property_set("glent.flip", (i % 2 ? kShort : kLong).c_str()) != 0) {
        _exit(1);
      }
    }
    _exit(0);
  }
  int status = 0;
  int reads = 0;
  std::string torn;
  // With WNOHANG, waitpid returns 0 while the writer is still running, so these reads race with
  // its 2000 writes. When it has ended, the loop stops and |status| holds its exit status.
  while (waitpid(writer, &status, WNOHANG) == 0) {
    char value[PROPERTY_VALUE_MAX];
    property_get("glent.flip", value, nullptr);
    if (value != kShort && value != kLong) torn = value;
    ++reads;
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Without a single read, the check on |torn| would prove nothing.
  EXPECT_GT(reads, 0);
  EXPECT_EQ(torn, "");
}

}  // namespace
