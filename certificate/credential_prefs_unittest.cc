/*
 * Registers both groups of credential preferences twice in one registry, then checks the number of
 * defaults and a sample of their values and flags.
 */
#include "certificate/credential_prefs.h"

#include "base/memory/scoped_refptr.h"
#include "base/values.h"
#include "components/prefs/pref_registry.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

TEST(CredentialPrefsTest, DefaultsAndFlagsSurviveRegisteringTwice) {
  auto registry = base::MakeRefCounted<PrefRegistry>();
  // The second round repeats the same names and defaults; it must neither fail nor add entries.
  for (int round = 0; round < 2; ++round) {
    RegisterPkcs8RsaPrivateKeyPref(registry.get());
    RegisterCertificatePrefs(registry.get());
  }
  const base::Value::Dict defaults = registry->defaults()->GetValues();
  // Thirteen from RegisterCertificatePrefs plus the RSA key. A new preference has to raise this
  // number.
  EXPECT_EQ(defaults.size(), 14u);
  struct Case {
    const char* path;
    base::Value expected;
    uint32_t flags;
  };
  // 512 is kCredentialPrefFlag, 1 << 9. Time and 64-bit defaults are expected as strings.
  const Case kCases[] = {
      {"local-authorization-token-seq-num", base::Value(0), 512},
      {"local-authorization-token-enabled", base::Value(false), 512},
      {"old-device-certificate", base::Value(""), 512},
      {"pkcs8-rsa-private-key", base::Value(""), 512},
      {"ruvo-device-cert-time", base::Value("0"), 0},
      {"matter-device-certs", base::Value(base::Value::List()), 0},
      {"matter-device-node-id", base::Value("0"), 0},
      {"matter-device-structure-id", base::Value(""), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const base::Value* value = defaults.Find(c.path);
    // Stops the test before a missing entry is dereferenced.
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, c.expected);
    EXPECT_EQ(registry->GetRegistrationFlags(c.path), c.flags);
  }
}

}  // namespace
}  // namespace ondrel
