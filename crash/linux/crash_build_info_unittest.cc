/*
 * Runs both text functions over strings with one, both or neither build-type word, then checks the
 * results for the built-in version.
 */
#include "crash/linux/crash_build_info.h"

#include "gtest/gtest.h"

namespace ondrel {
namespace {

TEST(CrashBuildInfoTest, VersionAndBuildType) {
  struct Case {
    const char* text;
    const char* up_to_build_type;
    const char* build_type;
  };
  // "x.userdebug" shows that a token also matches inside a longer word, whose remainder "debug" is
  // cut off.
  const Case kCases[] = {
      {"1.2-eng.5", "1.2-eng", "eng"},
      {"x.userdebug", "x.user", "user"},
      // "eng" is looked for first, wherever it is.
      {"user.eng", "user.eng", "eng"},
      {"3.72.386727", "3.72.386727", "user"},
      {"", "", "user"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VersionUpToBuildType(c.text), c.up_to_build_type);
    EXPECT_EQ(BuildTypeOf(c.text), c.build_type);
  }
  // The built-in version holds neither word, so it comes back whole with the default type; this
  // line has to change along with the version constants.
  EXPECT_EQ(GetVersionForCrash(), "3.72.386727");
  EXPECT_EQ(GetBuildTypeForCrash(), "user");
}

}  // namespace
}  // namespace ondrel
