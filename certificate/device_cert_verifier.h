// Decides whether a device certificate chain leads to one of the built-in
// device roots, with the device authority's profile: client authentication,
// RSA keys of at least 2048 bits (SHA-1 allowed), a leaf usable for
// digital signatures and carrying a commonName, and an optional revocation
// check.

#ifndef CERTIFICATE_DEVICE_CERT_VERIFIER_H_
#define CERTIFICATE_DEVICE_CERT_VERIFIER_H_

#include <string>
#include <vector>

#include "base/time/time.h"
#include "certificate/cert_utils.h"
#include "net/cert/verify_chain.h"

namespace net {
class X509Certificate;
}

namespace ondrel {

// Supplied by owners that keep a revocation list; none exists in the
// daemon itself.
class RevocationList {
 public:
  virtual ~RevocationList() = default;
  // False when a certificate of |path| (target first) is revoked at |time|.
  virtual bool CheckRevocation(const net::DecodedCertList& path,
                               base::Time time) const = 0;
};

class RevocationListSource {
 public:
  virtual ~RevocationListSource() = default;
  // Null when no list is at hand.
  virtual const RevocationList* GetRevocationList() = 0;
};

// Device certificate policy values.
inline constexpr int kDeviceCertPolicyNone = 0;
inline constexpr int kDeviceCertPolicyAudioOnly = 1;

// A revocation list is required under this policy; any other value makes
// it optional.
inline constexpr int kRevocationRequired = 1;

// Verifies |cert| and its intermediates at the current wall-clock time.
// A null |cert| gives ERR_CERTS_MISSING.
QuilloCertError VerifyDeviceCertificate(const net::X509Certificate* cert,
                                        const RevocationList* revocation_list,
                                        int revocation_policy,
                                        int* device_cert_policy);

// |certs_der| is target first. |*device_cert_policy| is written only when
// a valid path was found. Verifications are serialised process-wide.
QuilloCertError VerifyDeviceCertificateChain(
    const std::vector<std::string>& certs_der, base::Time time,
    int* device_cert_policy, const RevocationList* revocation_list,
    int revocation_policy);

}  // namespace ondrel

#endif  // CERTIFICATE_DEVICE_CERT_VERIFIER_H_
