// Reading certificate buffers out of DER, PEM and PKCS #7 bytes.

#ifndef NET_CERT_CERT_LIST_FORMAT_H_
#define NET_CERT_CERT_LIST_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/cert/cert_buffer.h"

namespace net {

// Bits.
enum CertificateListFormat : int {
  kFormatSingleCertificate = 1 << 0,  // One DER certificate.
  kFormatPemCertSequence = 1 << 1,    // PEM blocks of one DER certificate.
  kFormatPkcs7 = 1 << 2,              // A PKCS #7 SignedData bag (DER).
};

// Buffers from |bytes| in one format (kFormatSingleCertificate or
// kFormatPkcs7), in encoding order; empty when they do not parse.
std::vector<CertBufferRef> CertBuffersFromBytes(const uint8_t* bytes,
                                                size_t length, int format);

// Whether |buffer| holds a certificate signed by its own key with its
// subject equal to its issuer.
bool IsSelfSignedBuffer(const CRYPTO_BUFFER* buffer);

}  // namespace net

#endif  // NET_CERT_CERT_LIST_FORMAT_H_
