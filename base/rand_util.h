// Cryptographically secure random numbers from the kernel (getrandom).

#ifndef BASE_RAND_UTIL_H_
#define BASE_RAND_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace base {

void RandBytes(std::span<uint8_t> output);
void RandBytes(void* output, size_t output_length);
std::string RandBytesAsString(size_t length);
std::vector<uint8_t> RandBytesAsVector(size_t length);

uint64_t RandUint64();
// Uniform in [min, max], both included; requires min <= max.
int RandInt(int min, int max);
// Uniform in [0, range); requires range > 0.
uint64_t RandGenerator(uint64_t range);
// Uniform in [0, 1).
double RandDouble();

}  // namespace base

#endif  // BASE_RAND_UTIL_H_
