/*
 * Checks in one test that the in-memory switch takes reads and writes away from the property
 * service. A value goes into the service first, so each later read shows which of the two stores
 * answered. The steps share process-wide state and depend on their order.
 */
#include <string>

#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"
#include "platform/properties/properties.h"
#include "platform/properties/property_store.h"
#include "service_base/system_properties.h"
#include "service_base/system_property.h"

namespace ondrel {
namespace {

TEST(SystemPropertyInMemoryTest, TableReplacesTheServiceForGood) {
  base::ScopedTempDir temp_dir;
  ASSERT_TRUE(temp_dir.CreateUniqueTempDir());
  base::ScopedEnvironmentVariableOverride dir_override(
      property_standin::kStoreDirVariable, temp_dir.GetPath().value());
  ASSERT_EQ(property_set("ro.hardware", "dock"), 0);

  UseInMemorySystemProperties();
  // Empty although the service holds "dock": the lookup no longer reaches it.
  EXPECT_EQ(GetSystemProperty("ro.hardware"), "");
  EXPECT_EQ(SetSystemProperty("ro.hardware", "table"), 0);
  EXPECT_EQ(GetSystemProperty("ro.hardware"), "table");
  // Keys and values the service would refuse are kept as they are.
  const std::string long_key(40, 'k');
  EXPECT_EQ(SetSystemProperty(long_key, std::string(200, 'v')), 0);
  EXPECT_EQ(GetSystemProperty(long_key), std::string(200, 'v'));

  char value[PROPERTY_VALUE_MAX];
  // Calling the service directly still gives the 4 characters of "dock", so the write of "table"
  // never got there.
  ASSERT_EQ(property_get("ro.hardware", value, nullptr), 4);
  EXPECT_STREQ(value, "dock");

  // The typed view switches the same process-wide table.
  CreateSystemProperties()->UseInMemoryProperties();
  // Switching again empties the table, so both keys written above are gone.
  EXPECT_EQ(GetSystemProperty("ro.hardware"), "");
  EXPECT_EQ(GetSystemProperty(long_key), "");
}

}  // namespace
}  // namespace ondrel
