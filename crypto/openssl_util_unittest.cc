/*
 * Checks that an error queued while a tracer is alive can be seen inside its scope and is gone
 * after it.
 */
#include "crypto/openssl_util.h"

#include <openssl/err.h>

#include "gtest/gtest.h"

namespace crypto {
namespace {

TEST(OpenSSLErrStackTracerTest, ClearsErrorQueueOnScopeExit) {
  {
    OpenSSLErrStackTracer tracer(FROM_HERE);
    OPENSSL_PUT_ERROR(EVP, ERR_R_INTERNAL_ERROR);
    EXPECT_NE(ERR_peek_error(), 0u);
  }
  EXPECT_EQ(ERR_peek_error(), 0u);
}

}  // namespace
}  // namespace crypto
