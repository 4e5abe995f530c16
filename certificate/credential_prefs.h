// Persistent preferences of the device credentials.

#ifndef CERTIFICATE_CREDENTIAL_PREFS_H_
#define CERTIFICATE_CREDENTIAL_PREFS_H_

#include <cstdint>

class PrefRegistry;

namespace ondrel {

inline constexpr char kOldDeviceCertificatePref[] = "old-device-certificate";
inline constexpr char kPkcs8RsaPrivateKeyPref[] = "pkcs8-rsa-private-key";
// Recorded with the registration; changes nothing about storage.
inline constexpr uint32_t kCredentialPrefFlag = 1u << 9;

void RegisterCertificatePrefs(PrefRegistry* registry);
void RegisterPkcs8RsaPrivateKeyPref(PrefRegistry* registry);

}  // namespace ondrel

#endif  // CERTIFICATE_CREDENTIAL_PREFS_H_
