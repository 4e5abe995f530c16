/*
 * Starts up BoringSSL and keeps its per-thread error queue from carrying errors out of a scope.
 */
#include "crypto/openssl_util.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include "base/logging.h"

namespace crypto {

void EnsureOpenSSLInit() {
  // Thread-safe and idempotent inside BoringSSL.
  CRYPTO_library_init();
}

OpenSSLErrStackTracer::OpenSSLErrStackTracer(const base::Location& location)
    : location_(location) {
  EnsureOpenSSLInit();
}

OpenSSLErrStackTracer::~OpenSSLErrStackTracer() {
  if (ERR_peek_error() != 0) {
    VLOG(1) << "BoringSSL errors cleared in " << location_.function_name();
  }
  // Empties the whole queue, including errors that were there before this object was built.
  ERR_clear_error();
}

}  // namespace crypto
