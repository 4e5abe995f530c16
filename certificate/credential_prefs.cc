/*
 * Declares the credential preferences with their types and defaults. The RSA key preference has a
 * function of its own, so a caller can register it separately from the others.
 */
#include "certificate/credential_prefs.h"

#include "base/time/time.h"
#include "components/prefs/pref_registry.h"

namespace ondrel {

void RegisterCertificatePrefs(PrefRegistry* registry) {
  // Only the first three entries here carry kCredentialPrefFlag; those below are registered
  // without flags and report 0.
  registry->RegisterInteger("local-authorization-token-seq-num", 0,
                            kCredentialPrefFlag);
  registry->RegisterBoolean("local-authorization-token-enabled", false,
                            kCredentialPrefFlag);
  registry->RegisterString(kOldDeviceCertificatePref, "", kCredentialPrefFlag);
  registry->RegisterString("ruvo-device-cert", "");
  registry->RegisterString("ruvo-device-private-key-data", "");
  // A null time. Like the 64-bit ids below, its default is held as the string "0", not as a
  // number.
  registry->RegisterTime("ruvo-device-cert-time", base::Time());
  registry->RegisterList("matter-device-certs");
  registry->RegisterString("matter-device-keypair", "");
  registry->RegisterString("matter-device-wrapped-key", "");
  registry->RegisterList("matter-device-ipks");
  registry->RegisterUint64("matter-device-node-id", 0);
  registry->RegisterUint64("matter-device-fabric-id", 0);
  registry->RegisterString("matter-device-structure-id", "");
}

void RegisterPkcs8RsaPrivateKeyPref(PrefRegistry* registry) {
  registry->RegisterString(kPkcs8RsaPrivateKeyPref, "", kCredentialPrefFlag);
}

}  // namespace ondrel
