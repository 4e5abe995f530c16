#include "crypto/random.h"

#include "base/rand_util.h"

namespace crypto {

void RandBytes(void* bytes, size_t length) {
  // base::RandBytes reads the kernel's secure source (getrandom).
  base::RandBytes(bytes, length);
}

}  // namespace crypto
