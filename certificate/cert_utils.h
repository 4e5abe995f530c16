// Splitting PEM chains, DER of a certificate chain, RSA key sizes and the
// device-certificate verification result codes.

#ifndef CERTIFICATE_CERT_UTILS_H_
#define CERTIFICATE_CERT_UTILS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace net {
class X509Certificate;
}

namespace ondrel {

inline constexpr char kPemChainDelimiter[] = "\n-----END CERTIFICATE-----\n";

enum class QuilloCertError : uint32_t {
  OK = 0,
  ERR_CERTS_MISSING = 1,
  ERR_CERTS_PARSE = 2,
  ERR_CERTS_RESTRICTIONS = 3,
  ERR_CERTS_DATE_INVALID = 4,
  ERR_CERTS_VERIFY_GENERIC = 5,
  ERR_CRL_INVALID = 6,
  ERR_CERTS_REVOKED = 7,
  ERR_UNEXPECTED = 8,
};

std::string QuilloCertErrorToString(int32_t error);

// One PEM certificate per element, each ending in the END line and a line
// feed; empty when the text does not end with a certificate.
std::vector<std::string> SplitPemCertificateChain(std::string_view pem);

// DER of the leaf followed by its intermediates; empty on error.
std::vector<std::string> CertificateChainToDer(
    const net::X509Certificate* cert);

// The RSA modulus size in bytes of the first certificate in |cert_pem|.
// False (|*len| untouched) when unreadable or not RSA.
bool GetSignatureLen(const std::string& cert_pem, int* len);

}  // namespace ondrel

#endif  // CERTIFICATE_CERT_UTILS_H_
