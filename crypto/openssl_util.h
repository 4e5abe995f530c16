#ifndef CRYPTO_OPENSSL_UTIL_H_
#define CRYPTO_OPENSSL_UTIL_H_

#include "base/location.h"

namespace crypto {

// Initialises BoringSSL once per process; safe from any thread.
void EnsureOpenSSLInit();

// Clears BoringSSL's thread-local error queue when it goes out of scope, so
// that a failed operation leaves nothing behind for the next caller.
class OpenSSLErrStackTracer {
 public:
  explicit OpenSSLErrStackTracer(const base::Location& location);
  OpenSSLErrStackTracer(const OpenSSLErrStackTracer&) = delete;
  OpenSSLErrStackTracer& operator=(const OpenSSLErrStackTracer&) = delete;
  ~OpenSSLErrStackTracer();

 private:
  const base::Location location_;
};

}  // namespace crypto

#endif  // CRYPTO_OPENSSL_UTIL_H_
