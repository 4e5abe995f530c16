/*
 * Stores certificate bytes in pooled buffers and hands out owning references to them.
 */
#include "net/cert/cert_buffer.h"

#include "net/cert/cert_fields.h"

namespace net {

CRYPTO_BUFFER_POOL* CertBufferPool() {
  // The pool locks internally; a function-local static is created once.
  static CRYPTO_BUFFER_POOL* const pool = CRYPTO_BUFFER_POOL_new();
  return pool;
}

CertBufferRef MakeCertBuffer(const uint8_t* bytes, size_t length) {
  return CertBufferRef(CRYPTO_BUFFER_new(bytes, length, CertBufferPool()));
}

// The split serves only as a gate: its parts are discarded and the whole input is stored.
CertBufferRef MakeCertBufferIfParses(const uint8_t* bytes, size_t length) {
  DerSpan tbs;
  DerSpan algorithm;
  DerBitString signature;
  if (!SplitCertificate(DerSpan(bytes, length), &tbs, &algorithm, &signature,
                        nullptr)) {
    return nullptr;
  }
  return MakeCertBuffer(bytes, length);
}

// Borrows the buffer's memory, so a reference has to be held while the span is used.
DerSpan CertBufferBytes(const CRYPTO_BUFFER* buffer) {
  return DerSpan(CRYPTO_BUFFER_data(buffer), CRYPTO_BUFFER_len(buffer));
}

CertBufferRef ShareCertBuffer(CRYPTO_BUFFER* buffer) {
  // The returned pointer releases one reference when destroyed, so one is added for it here.
  CRYPTO_BUFFER_up_ref(buffer);
  return CertBufferRef(buffer);
}

}  // namespace net
