/*
 * Checks the paths behind the daemon's keys and the placing of relative paths under the home
 * directory. Each test overrides HOME for its own scope, so results do not depend on the account
 * running it, and the lookup tests register the provider first.
 */
#include "service_base/path_provider.h"

#include "base/base_paths.h"
#include "base/path_service.h"
#include "base/test/scoped_environment_variable_override.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

TEST(PathProviderTest, KeysUnderHomeAndAssets) {
  base::ScopedEnvironmentVariableOverride home("HOME", "/home/dock");
  RegisterPathProvider();
  base::FilePath assets;
  // The assets directory differs between setups, so the expected path is built from the service's
  // own answer.
  ASSERT_TRUE(base::PathService::Get(base::DIR_ASSETS, &assets));
  const struct {
    int key;
    base::FilePath expected;
  } kCases[] = {
      {kPathKeyHomeDir, base::FilePath("/home/dock")},
      {kPathKeyConfigFile, base::FilePath("/home/dock/.yarnet.conf")},
      {kPathKeyCrlFile, base::FilePath("/home/dock/.yarnet.crl")},
      {kPathKeyShellPak, assets.Append("assets/quillo_shell.pak")},
      {kPathKeyBrowserConfigFile,
       base::FilePath("/home/dock/.quillo_browser.conf")},
  };
  for (const auto& c : kCases) {
    base::FilePath path;
    EXPECT_TRUE(base::PathService::Get(c.key, &path)) << c.key;
    EXPECT_EQ(path, c.expected) << c.key;
  }
  base::FilePath unused;
  // The start marker lies in the registered range but is rejected by the provider; the end marker
  // lies just past the range.
  EXPECT_FALSE(base::PathService::Get(kPathKeyStart, &unused));
  EXPECT_FALSE(base::PathService::Get(kPathKeyEnd, &unused));
}

TEST(PathProviderTest, HomeFallsBackWhenUnset) {
  // Without a value the override unsets HOME, and the lookup then falls back to the temporary
  // directory named by TMPDIR.
  base::ScopedEnvironmentVariableOverride home("HOME");
  base::ScopedEnvironmentVariableOverride temp("TMPDIR", "/var/tmp/dock");
  RegisterPathProvider();
  base::FilePath path;
  ASSERT_TRUE(base::PathService::Get(kPathKeyConfigFile, &path));
  EXPECT_EQ(path, base::FilePath("/var/tmp/dock/.yarnet.conf"));
}

TEST(PathProviderTest, GetHomePath) {
  base::ScopedEnvironmentVariableOverride home("HOME", "/home/dock");
  EXPECT_EQ(GetHomePath(base::FilePath("/data/minidumps")),
            base::FilePath("/data/minidumps"));
  EXPECT_EQ(GetHomePath("minidumps"), base::FilePath("/home/dock/minidumps"));
  EXPECT_EQ(GetHomePath("a/b"), base::FilePath("/home/dock/a/b"));
}

}  // namespace
}  // namespace ondrel
