/*
 * Pins the registry's counts, key shape and order, and checks that a flag's effective state can
 * differ from its default. The feature list is process-wide, so each test that installs one clears
 * it again before ending. The last test has to install its list before anything asks for the value
 * table, because the table keeps what it saw when it was built.
 */
#include "iot_services/common/feature_flags.h"

#include <set>
#include <string>

#include "base/feature_list.h"
#include "gtest/gtest.h"
#include "iot_services/common/feature_registry.h"

namespace ondrel {
namespace {

TEST(FeatureRegistryTest, ShapeOfTheRegistry) {
  const auto& registry = GetFeatureRegistry();
  ASSERT_EQ(registry.size(), 553u);
  size_t underscores = 0, hyphens = 0, suffixed = 0, enabled = 0;
  std::set<std::string> names;
  for (const auto& [key, feature] : registry) {
    ASSERT_EQ(key.rfind("feature_", 0), 0u) << key;
    // The prefix takes 8 characters and the identifier 36, in groups of 8-4-4-4-12, so separators
    // sit at offsets 8, 13, 18 and 23.
    const std::string uuid = key.substr(8, 36);
    const char separator = uuid[8];
    ASSERT_TRUE(separator == '_' || separator == '-') << key;
    for (size_t at : {8, 13, 18, 23}) EXPECT_EQ(uuid[at], separator) << key;
    (separator == '_' ? underscores : hyphens)++;
    // A plain key has 44 characters; the one with a suffix such as "_02" has 47.
    if (key.size() != 8 + 36) {
      ++suffixed;
      EXPECT_EQ(key.size(), 8 + 36 + 3u) << key;
    }
    if (feature->default_state == base::FEATURE_ENABLED_BY_DEFAULT) ++enabled;
    names.insert(feature->name);
  }
  EXPECT_EQ(underscores, 535u);
  EXPECT_EQ(hyphens, 18u);
  EXPECT_EQ(suffixed, 1u);
  EXPECT_EQ(enabled, 190u);
  // Names must be distinct as well as keys: the value table is indexed by name and would drop a
  // repeated one.
  EXPECT_EQ(names.size(), 553u);
  EXPECT_TRUE(names.count("enforce_peer_filter_public_address"));
  EXPECT_EQ(kEnforcePeerFilterPublicAddress.default_state,
            base::FEATURE_DISABLED_BY_DEFAULT);
}

TEST(FeatureRegistryTest, ListsInOrder) {
  std::vector<const base::Feature*> registered = GetRegisteredFeatures();
  ASSERT_EQ(registered.size(), 553u);
  // Walks the map alongside the vector, so both the order and the pointers themselves must match.
  auto it = GetFeatureRegistry().begin();
  for (const base::Feature* feature : registered) {
    EXPECT_EQ(feature, (it++)->second);
  }
  const std::vector<const base::Feature*>& all = GetFeatures();
  // 9 built-in definitions plus 553 registered ones.
  ASSERT_EQ(all.size(), 562u);
  EXPECT_STREQ(all[0]->name, "allow_user_media_access");
  EXPECT_STREQ(all[8]->name, "enable_quillo_audio_output_device");
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(all[i]->default_state, base::FEATURE_DISABLED_BY_DEFAULT);
  }
  EXPECT_EQ(all[9], registered[0]);
}

TEST(FeatureFlagValueTest, BuiltFromADefinition) {
  const base::Feature on{"on_feature", base::FEATURE_ENABLED_BY_DEFAULT};
  EXPECT_EQ(FeatureFlagValue().origin, -1);
  // Without a feature list (start-up deferred it), the default applies.
  FeatureFlagValue value(on);
  EXPECT_EQ(value.name, "on_feature");
  EXPECT_TRUE(value.enabled);
  EXPECT_EQ(value.origin, 0);
  EXPECT_EQ(value.value, base::Value(true));

  auto list = std::make_unique<base::FeatureList>();
  list->InitializeFromCommandLine("", "on_feature");
  ASSERT_TRUE(base::FeatureList::SetInstance(std::move(list)));
  FeatureFlagValue overridden(on);
  // The value was taken while the list was installed; clearing it before the checks shows that the
  // override is stored in the value and not looked up again.
  base::FeatureList::ClearInstanceForTesting();
  EXPECT_FALSE(overridden.enabled);
  // The override changes only the enabled flag; the value still holds the definition's default.
  EXPECT_EQ(overridden.value, base::Value(true));
  FeatureFlagValue copy = overridden;
  EXPECT_EQ(copy.value, base::Value(true));
  EXPECT_EQ(copy.origin, 0);
}

// The table is built once per process: this is its only test.
TEST(FeatureValuesTest, TableShowsTheListOfItsFirstUse) {
  auto list = std::make_unique<base::FeatureList>();
  // The first argument enables, the second disables. The unknown name adds no row, so the table
  // still has 562.
  list->InitializeFromCommandLine("enforce_peer_filter_public_address",
                                  "no_such_feature");
  ASSERT_TRUE(base::FeatureList::SetInstance(std::move(list)));
  EXPECT_EQ(GetFeatureValues().size(), 562u);
  FeatureFlagValue value = GetFeatureValue(kEnforcePeerFilterPublicAddress);
  EXPECT_EQ(value.name, "enforce_peer_filter_public_address");
  EXPECT_TRUE(value.enabled);
  EXPECT_EQ(value.value, base::Value(false));

  // With the list gone, a fresh evaluation would give the default, false; true proves that the
  // table's stored value is returned.
  base::FeatureList::ClearInstanceForTesting();
  EXPECT_TRUE(GetFeatureValue(kEnforcePeerFilterPublicAddress).enabled);
  EXPECT_FALSE(GetFeatureValue(kEnableQuic).enabled);
}

}  // namespace
}  // namespace ondrel
