// Property access through the property service (the stand-in store in a
// temporary directory). The in-memory table is tested beside the typed view,
// in another binary, since switching to it cannot be undone.

#include "service_base/system_property.h"

#include <string>

#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"
#include "platform/properties/properties.h"
#include "platform/properties/property_store.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using testing_support::LogLines;

class SystemPropertyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    dir_override_.emplace(property_standin::kStoreDirVariable,
                          temp_dir_.GetPath().value());
  }

  base::ScopedTempDir temp_dir_;
  std::optional<base::ScopedEnvironmentVariableOverride> dir_override_;
};

TEST_F(SystemPropertyTest, Reads) {
  ASSERT_EQ(property_set("ro.hardware", "dock"), 0);
  ASSERT_EQ(property_set("ro.full", std::string(91, 'f').c_str()), 0);
  const struct {
    std::string key;
    std::string value;
    std::vector<std::string> log;
  } kCases[] = {
      {"ro.hardware", "dock", {}},
      {"ro.full", std::string(91, 'f'), {}},
      {"ro.unset", "", {}},
      {"bad/key", "", {"ERROR: Failed to get property: bad/key"}},
  };
  for (const auto& c : kCases) {
    base::test::ScopedLogCapture log;
    EXPECT_EQ(GetSystemProperty(c.key), c.value) << c.key;
    EXPECT_EQ(LogLines(log), c.log) << c.key;
  }
}

TEST_F(SystemPropertyTest, WritesReturnTheServiceResult) {
  const std::string long_key(32, 'k');
  const struct {
    std::string key;
    std::string value;
    int result;
    std::vector<std::string> log;
  } kCases[] = {
      {"persist.glent.client_id", "abc", 0, {}},
      {"persist.glent.client_id", "", 0, {}},
      // The value may be an identifier: it stays out of the log.
      {long_key,
       "secret-id",
       -1,
       {"ERROR: Failed to set property: " + long_key +
        " to value: [REDACTED] (err=-1)"}},
      {"k",
       std::string(92, 'v'),
       -1,
       {"ERROR: Failed to set property: k to value: [REDACTED] (err=-1)"}},
      // Not cut at the NUL as a zero-terminated text would be.
      {"k",
       std::string("v\0w", 3),
       -1,
       {"ERROR: Failed to set property: k to value: [REDACTED] (err=-1)"}},
  };
  for (const auto& c : kCases) {
    base::test::ScopedLogCapture log;
    EXPECT_EQ(SetSystemProperty(c.key, c.value), c.result) << c.key;
    EXPECT_EQ(LogLines(log), c.log) << c.key;
    if (c.result == 0) {
      EXPECT_EQ(GetSystemProperty(c.key), c.value);
    }
  }
}

}  // namespace
}  // namespace ondrel
