/*
 * Tests path lookup through the base provider, a provider registered here and an override, then
 * the environment helpers those tests lean on. Environment variables and the path registry are
 * both process-wide, so variables are changed through scoped objects and the override is removed
 * again at the end of its test.
 */
#include "base/path_service.h"

#include <memory>

#include "base/environment.h"
#include "base/files/file_util.h"
#include "base/test/scoped_environment_variable_override.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(PathServiceTest, HomeFallsBackToTempThenTmp) {
  const struct {
    const char* home;  // nullptr: unset.
    const char* tmpdir;
    const char* expected;
  } cases[] = {
      {"/home/dock", "/t", "/home/dock"},
      {"", "/t", "/t"},
      {nullptr, "/t", "/t"},
      {nullptr, "", "/tmp"},
  };
  for (const auto& c : cases) {
    // Whether HOME is set or unset is chosen at run time between two constructors, hence the
    // pointer. It must live until the end of the iteration, since its destruction puts the old
    // value back.
    auto home = c.home ? std::make_unique<ScopedEnvironmentVariableOverride>(
                             "HOME", c.home)
                       : std::make_unique<ScopedEnvironmentVariableOverride>(
                             "HOME");
    ScopedEnvironmentVariableOverride tmpdir("TMPDIR", c.tmpdir);
    FilePath path;
    // The same key can be asked for every row because answers are not cached.
    EXPECT_TRUE(PathService::Get(DIR_HOME, &path));
    EXPECT_EQ(path.value(), c.expected) << (c.home ? c.home : "(unset)");
  }
}

TEST(PathServiceTest, ProgramDirectories) {
  FilePath exe;
  ASSERT_TRUE(PathService::Get(FILE_EXE, &exe));
  // Holds only while the test binary keeps this name.
  EXPECT_EQ(exe.BaseName().value(), "base_unittests");
  FilePath assets;
  ASSERT_TRUE(PathService::Get(DIR_ASSETS, &assets));
  EXPECT_EQ(assets, exe.DirName());
  FilePath current;
  ASSERT_TRUE(PathService::Get(DIR_CURRENT, &current));
  EXPECT_TRUE(current.IsAbsolute());
  // Ranges exclude their end, so PATH_END itself is not a base key.
  EXPECT_FALSE(PathService::Get(PATH_END, &current));
}

// The range registered below is [9000, 9003). 9000 lies inside it but TestProvider declines it,
// while 9003 lies just outside, so the two failing lookups take different routes.
constexpr int kKeyStart = 9000;
constexpr int kKeyProvided = 9001;
constexpr int kKeyDelegating = 9002;
constexpr int kKeyEnd = 9003;

bool TestProvider(int key, FilePath* result) {
  if (key == kKeyProvided) {
    *result = FilePath("/provided");
    return true;
  }
  if (key == kKeyDelegating) {
    // A provider may build on base keys.
    FilePath temp;
    // Calls back into PathService from within a lookup, which would lock the registry's mutex
    // twice if Get still held it here.
    if (!PathService::Get(DIR_TEMP, &temp)) return false;
    *result = temp.Append("sub");
    return true;
  }
  return false;
}

TEST(PathServiceTest, RegisteredProviderAndOverride) {
  PathService::RegisterProvider(&TestProvider, kKeyStart, kKeyEnd);
  PathService::RegisterProvider(&TestProvider, kKeyStart, kKeyEnd);
  // DIR_TEMP then yields "/t", which makes the delegating key "/t/sub".
  ScopedEnvironmentVariableOverride tmpdir("TMPDIR", "/t");
  const struct {
    int key;
    bool found;
    const char* path;
  } cases[] = {
      {kKeyStart, false, ""},
      {kKeyProvided, true, "/provided"},
      {kKeyDelegating, true, "/t/sub"},
      {kKeyEnd, false, ""},
  };
  for (const auto& c : cases) {
    FilePath path;
    EXPECT_EQ(PathService::Get(c.key, &path), c.found) << c.key;
    // For a key that is not found this shows that Get left the path empty.
    EXPECT_EQ(path.value(), c.path) << c.key;
  }
  EXPECT_FALSE(PathService::Override(kKeyProvided, FilePath()));
  EXPECT_TRUE(PathService::Override(kKeyProvided, FilePath("/over")));
  EXPECT_EQ(PathService::CheckedGet(kKeyProvided).value(), "/over");
  // Without this the override would outlive the test and keep hiding the provider's answer.
  EXPECT_TRUE(PathService::RemoveOverrideForTests(kKeyProvided));
  EXPECT_EQ(PathService::CheckedGet(kKeyProvided).value(), "/provided");
}

TEST(EnvironmentTest, GetSetUnsetAndScopedOverride) {
  std::unique_ptr<Environment> env = Environment::Create();
  const char kName[] = "ONDREL_BASE_TEST_VAR";
  // Starts from a known unset state, whatever the caller's environment held.
  ASSERT_TRUE(env->UnSetVar(kName));
  std::string value = "untouched";
  EXPECT_FALSE(env->GetVar(kName, &value));
  EXPECT_EQ(value, "untouched");
  {
    ScopedEnvironmentVariableOverride set(kName, "");
    // WasSet() tells whether the variable existed before the override, not whether it does now.
    EXPECT_FALSE(set.WasSet());
    EXPECT_TRUE(env->GetVar(kName, &value));  // Empty still counts as set.
    EXPECT_EQ(value, "");
    {
      ScopedEnvironmentVariableOverride unset(kName);
      EXPECT_TRUE(unset.WasSet());
      EXPECT_FALSE(env->HasVar(kName));
    }
    // The inner override has ended and the variable is back, empty but set; once the outer one
    // ends it is unset again.
    EXPECT_TRUE(env->HasVar(kName));
  }
  EXPECT_FALSE(env->HasVar(kName));
  EXPECT_TRUE(env->SetVar(kName, "v"));
  EXPECT_TRUE(env->GetVar(kName, &value));
  EXPECT_EQ(value, "v");
  EXPECT_TRUE(env->UnSetVar(kName));
}

}  // namespace
}  // namespace base
