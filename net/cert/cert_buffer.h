// Certificate buffers: the cryptographic library's reference-counted,
// immutable byte buffers, shared through one process-wide pool so that
// identical certificates share one buffer.

#ifndef NET_CERT_CERT_BUFFER_H_
#define NET_CERT_CERT_BUFFER_H_

#include <openssl/base.h>
#include <openssl/pool.h>

#include <cstddef>
#include <cstdint>

#include "net/cert/der_span.h"

namespace net {

using CertBufferRef = bssl::UniquePtr<CRYPTO_BUFFER>;

// Created on first use (thread-safe) and never destroyed.
CRYPTO_BUFFER_POOL* CertBufferPool();

// A buffer in the pool holding a copy of |bytes|.
CertBufferRef MakeCertBuffer(const uint8_t* bytes, size_t length);
// The same, only when the bytes split as a certificate; otherwise null.
CertBufferRef MakeCertBufferIfParses(const uint8_t* bytes, size_t length);

DerSpan CertBufferBytes(const CRYPTO_BUFFER* buffer);

// A new reference to |buffer|.
CertBufferRef ShareCertBuffer(CRYPTO_BUFFER* buffer);

}  // namespace net

#endif  // NET_CERT_CERT_BUFFER_H_
