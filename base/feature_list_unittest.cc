/*
 * Checks how feature lookups combine default states with overrides, and that a list once set stays
 * in place. The list under test is shared by the whole process, so the fixture clears it after
 * each test, and the table test also clears it before each case, because SetInstance would refuse
 * the next list otherwise.
 */
#include "base/feature_list.h"

#include <memory>

#include "gtest/gtest.h"

namespace base {
namespace {

const Feature kOff{"off_by_default", FEATURE_DISABLED_BY_DEFAULT};
const Feature kOn{"on_by_default", FEATURE_ENABLED_BY_DEFAULT};

class FeatureListTest : public testing::Test {
 protected:
  void TearDown() override { FeatureList::ClearInstanceForTesting(); }
};

TEST_F(FeatureListTest, DefaultsWithoutAList) {
  ASSERT_EQ(FeatureList::GetInstance(), nullptr);
  EXPECT_FALSE(FeatureList::IsEnabled(kOff));
  EXPECT_TRUE(FeatureList::IsEnabled(kOn));
}

TEST_F(FeatureListTest, OverridesFromSwitchTexts) {
  // The third case trims the blanks, skips the empty name between the commas and accepts "other",
  // which no feature here uses. The last one leaves kOff disabled, so names are matched by case.
  const struct {
    const char* enable;
    const char* disable;
    bool off_enabled;
    bool on_enabled;
  } kCases[] = {
      {"", "", false, true},
      {"off_by_default", "on_by_default", true, false},
      {" off_by_default ,, other", "", true, true},
      {"", "other, on_by_default", false, false},
      // Named in both lists: stays enabled.
      {"off_by_default", "off_by_default", true, true},
      {"OFF_BY_DEFAULT", "", false, true},
  };
  for (const auto& c : kCases) {
    FeatureList::ClearInstanceForTesting();
    auto list = std::make_unique<FeatureList>();
    list->InitializeFromCommandLine(c.enable, c.disable);
    ASSERT_TRUE(FeatureList::SetInstance(std::move(list)));
    EXPECT_EQ(FeatureList::IsEnabled(kOff), c.off_enabled) << c.enable;
    EXPECT_EQ(FeatureList::IsEnabled(kOn), c.on_enabled) << c.disable;
  }
}

TEST_F(FeatureListTest, SecondInstanceIsRefused) {
  auto first = std::make_unique<FeatureList>();
  first->InitializeFromCommandLine("off_by_default", "");
  ASSERT_TRUE(FeatureList::SetInstance(std::move(first)));
  auto second = std::make_unique<FeatureList>();
  EXPECT_FALSE(FeatureList::SetInstance(std::move(second)));
  // The second list has no overrides, so this would be false had it replaced the first.
  EXPECT_TRUE(FeatureList::IsEnabled(kOff));
}

}  // namespace
}  // namespace base
