// Object identifiers (contents octets) of the Name attribute types the
// certificate code recognises.

#ifndef NET_CERT_NAME_ATTRIBUTE_OIDS_H_
#define NET_CERT_NAME_ATTRIBUTE_OIDS_H_

#include <cstdint>

#include "net/cert/der_span.h"

namespace net {

// 2.5.4.3
inline constexpr uint8_t kOidCommonName[] = {0x55, 0x04, 0x03};
// 2.5.4.6
inline constexpr uint8_t kOidCountryName[] = {0x55, 0x04, 0x06};
// 2.5.4.7
inline constexpr uint8_t kOidLocalityName[] = {0x55, 0x04, 0x07};
// 2.5.4.8
inline constexpr uint8_t kOidStateOrProvinceName[] = {0x55, 0x04, 0x08};
// 2.5.4.9
inline constexpr uint8_t kOidStreetAddress[] = {0x55, 0x04, 0x09};
// 2.5.4.10
inline constexpr uint8_t kOidOrganizationName[] = {0x55, 0x04, 0x0A};
// 2.5.4.11
inline constexpr uint8_t kOidOrganizationalUnitName[] = {0x55, 0x04, 0x0B};
// 0.9.2342.19200300.100.1.25
inline constexpr uint8_t kOidDomainComponent[] = {0x09, 0x92, 0x26, 0x89, 0x93,
                                                  0xF2, 0x2C, 0x64, 0x01, 0x19};
// 1.2.840.113549.1.9.1
inline constexpr uint8_t kOidEmailAddress[] = {0x2A, 0x86, 0x48, 0x86, 0xF7,
                                               0x0D, 0x01, 0x09, 0x01};

}  // namespace net

#endif  // NET_CERT_NAME_ATTRIBUTE_OIDS_H_
