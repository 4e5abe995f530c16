// A fixture whose factory credential files live in a temporary directory
// and whose TEE signing library is the fake one ("sig:" + data).

#ifndef SDK_QUILLO_AUTH_TEST_FACTORY_CREDENTIALS_TEST_H_
#define SDK_QUILLO_AUTH_TEST_FACTORY_CREDENTIALS_TEST_H_

#include <string>

#include "base/test/scoped_command_line.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "certificate/credential_files.h"
#include "certificate/test/scoped_default_credential_files.h"
#include "gtest/gtest.h"

namespace ondrel::test {

class FactoryCredentialsTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const;
  void Write(const std::string& path, const std::string& content);

  base::ScopedTempDir dir_;
  ScopedDefaultCredentialFiles defaults_;
  base::test::ScopedCommandLine command_line_;
  base::ScopedEnvironmentVariableOverride cert_env_{kClientCertEnv};
  base::ScopedEnvironmentVariableOverride key_env_{kClientPrivKeyEnv};
  base::ScopedEnvironmentVariableOverride chain_env_{kClientCertChainEnv};
};

}  // namespace ondrel::test

#endif  // SDK_QUILLO_AUTH_TEST_FACTORY_CREDENTIALS_TEST_H_
