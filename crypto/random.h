#ifndef CRYPTO_RANDOM_H_
#define CRYPTO_RANDOM_H_

#include <cstddef>

namespace crypto {

// Fills |bytes| with |length| bytes from the platform's cryptographically
// secure random source.
void RandBytes(void* bytes, size_t length);

}  // namespace crypto

#endif  // CRYPTO_RANDOM_H_
