// Object identifiers (contents octets) of certificate extensions, policies,
// extended key usages and access methods.

#ifndef NET_CERT_CERT_OIDS_H_
#define NET_CERT_CERT_OIDS_H_

#include <cstddef>
#include <cstdint>

namespace net {

// 2.5.29.x
inline constexpr uint8_t kOidSubjectKeyIdentifier[] = {0x55, 0x1D, 0x0E};
// DER packs the first two arcs into one octet: 40 * 2 + 5 = 85 = 0x55. Then 29 is 0x1D and 15 is
// 0x0F, giving 2.5.29.15. There is no tag or length octet here, so compare against OID contents
// only.
inline constexpr uint8_t kOidKeyUsage[] = {0x55, 0x1D, 0x0F};
inline constexpr uint8_t kOidSubjectAltName[] = {0x55, 0x1D, 0x11};
inline constexpr uint8_t kOidBasicConstraints[] = {0x55, 0x1D, 0x13};
inline constexpr uint8_t kOidNameConstraints[] = {0x55, 0x1D, 0x1E};
inline constexpr uint8_t kOidCertificatePolicies[] = {0x55, 0x1D, 0x20};
inline constexpr uint8_t kOidPolicyMappings[] = {0x55, 0x1D, 0x21};
inline constexpr uint8_t kOidAuthorityKeyIdentifier[] = {0x55, 0x1D, 0x23};
inline constexpr uint8_t kOidPolicyConstraints[] = {0x55, 0x1D, 0x24};
inline constexpr uint8_t kOidExtKeyUsage[] = {0x55, 0x1D, 0x25};
inline constexpr uint8_t kOidInhibitAnyPolicy[] = {0x55, 0x1D, 0x36};
// 2.5.29.32.0, one arc below the certificate policies extension. The shared prefix means
// comparisons must include the length.
inline constexpr uint8_t kOidAnyPolicy[] = {0x55, 0x1D, 0x20, 0x00};
// 2.5.29.37.0, likewise one arc below the extended key usage extension.
inline constexpr uint8_t kOidAnyExtendedKeyUsage[] = {0x55, 0x1D, 0x25, 0x00};

// 1.3.6.1.5.5.7.x
inline constexpr uint8_t kOidAuthorityInfoAccess[] = {0x2B, 0x06, 0x01, 0x05,
                                                      0x05, 0x07, 0x01, 0x01};
// The first octet is 40 * 1 + 3 = 43 = 0x2B, and the last two are arcs 2 and 1: 1.3.6.1.5.5.7.2.1.
inline constexpr uint8_t kOidCpsQualifier[] = {0x2B, 0x06, 0x01, 0x05,
                                               0x05, 0x07, 0x02, 0x01};
inline constexpr uint8_t kOidUserNoticeQualifier[] = {0x2B, 0x06, 0x01, 0x05,
                                                      0x05, 0x07, 0x02, 0x02};
inline constexpr uint8_t kOidServerAuth[] = {0x2B, 0x06, 0x01, 0x05,
                                             0x05, 0x07, 0x03, 0x01};
// Differs from kOidServerAuth only in the last octet, 2 instead of 1.
inline constexpr uint8_t kOidClientAuth[] = {0x2B, 0x06, 0x01, 0x05,
                                             0x05, 0x07, 0x03, 0x02};
// 0x30 is arc 48, so this is 1.3.6.1.5.5.7.48.1.
inline constexpr uint8_t kOidAdOcsp[] = {0x2B, 0x06, 0x01, 0x05,
                                         0x05, 0x07, 0x30, 0x01};
inline constexpr uint8_t kOidAdCaIssuers[] = {0x2B, 0x06, 0x01, 0x05,
                                              0x05, 0x07, 0x30, 0x02};

// 2.16.840.1.113730.4.1
inline constexpr uint8_t kOidServerGatedCrypto[] = {
    0x60, 0x86, 0x48, 0x01, 0x86, 0xF8, 0x42, 0x04, 0x01};

// Key usage bits (numbered from the most significant bit of the first
// octet).
inline constexpr size_t kKeyUsageDigitalSignature = 0;
// Bit 5 counted from the top is mask 0x80 >> 5 = 0x04 in the first octet.
inline constexpr size_t kKeyUsageKeyCertSign = 5;

}  // namespace net

#endif  // NET_CERT_CERT_OIDS_H_
