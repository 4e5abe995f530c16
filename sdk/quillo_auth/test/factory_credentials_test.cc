/*
 * Gives a test its own temporary directory for the default credential files and names the fake
 * signing library on the command line, then drops the static authentication state afterwards.
 */
#include "sdk/quillo_auth/test/factory_credentials_test.h"

#include "base/files/file_util.h"
#include "sdk/quillo_auth/client_auth_creds.h"
#include "sdk/quillo_auth/quillo_auth.h"

namespace ondrel::test {

void FactoryCredentialsTest::SetUp() {
  ASSERT_TRUE(dir_.CreateUniqueTempDir());
  defaults_.PointAt(dir_.GetPath());
  // Drops static state an earlier test may have left, before the switch names the fake library.
  QuilloAuth::ResetForTesting();
  command_line_.GetProcessCommandLine()->AppendSwitchASCII(
      kQuilloAuthPathOverrideSwitch, FAKE_AUTH_SIGN_HASH_PATH);
}

void FactoryCredentialsTest::TearDown() {
  PlatformClientAuthCreds::ResetForTesting();
  QuilloAuth::ResetForTesting();
}

std::string FactoryCredentialsTest::Path(const std::string& name) const {
  return dir_.GetPath().Append(name).value();
}

void FactoryCredentialsTest::Write(const std::string& path,
                                   const std::string& content) {
  ASSERT_TRUE(base::WriteFile(base::FilePath(path), content));
}

}  // namespace ondrel::test
