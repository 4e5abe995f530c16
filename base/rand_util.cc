#include "base/rand_util.h"

#include <sys/random.h>

#include <cerrno>
#include <limits>

#include "base/logging.h"

namespace base {

void RandBytes(std::span<uint8_t> output) {
  size_t done = 0;
  while (done < output.size()) {
    ssize_t n = getrandom(output.data() + done, output.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    // Without randomness nothing secret can be made: stopping is safer
    // than handing out predictable bytes.
    PCHECK(n > 0) << "getrandom";
    done += static_cast<size_t>(n);
  }
}

void RandBytes(void* output, size_t output_length) {
  RandBytes(std::span<uint8_t>(static_cast<uint8_t*>(output), output_length));
}

std::string RandBytesAsString(size_t length) {
  std::string result(length, '\0');
  RandBytes(result.data(), length);
  return result;
}

std::vector<uint8_t> RandBytesAsVector(size_t length) {
  std::vector<uint8_t> result(length);
  RandBytes(result);
  return result;
}

uint64_t RandUint64() {
  uint64_t number;
  RandBytes(&number, sizeof(number));
  return number;
}

uint64_t RandGenerator(uint64_t range) {
  CHECK_GT(range, 0u);
  // Reject the top values that would bias the modulo.
  const uint64_t max_acceptable =
      std::numeric_limits<uint64_t>::max() -
      (std::numeric_limits<uint64_t>::max() % range + 1) % range;
  uint64_t value;
  do {
    value = RandUint64();
  } while (value > max_acceptable);
  return value % range;
}

int RandInt(int min, int max) {
  CHECK_LE(min, max);
  uint64_t range = static_cast<uint64_t>(static_cast<int64_t>(max) - min) + 1;
  return static_cast<int>(min + static_cast<int64_t>(RandGenerator(range)));
}

double RandDouble() {
  // 53 random bits: every double in [0, 1) on that grid is equally likely.
  return static_cast<double>(RandUint64() >> 11) * 0x1.0p-53;
}

}  // namespace base
