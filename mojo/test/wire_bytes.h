// Helpers for tests that spell out or patch encoded bytes.
#ifndef MOJO_TEST_WIRE_BYTES_H_
#define MOJO_TEST_WIRE_BYTES_H_

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace mojo::test {

inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values)
    out.push_back(static_cast<uint8_t>(v));
  return out;
}

inline void Put32(std::vector<uint8_t>* bytes, size_t offset, uint32_t value) {
  memcpy(bytes->data() + offset, &value, 4);
}

inline void Put64(std::vector<uint8_t>* bytes, size_t offset, uint64_t value) {
  memcpy(bytes->data() + offset, &value, 8);
}

}  // namespace mojo::test

#endif  // MOJO_TEST_WIRE_BYTES_H_
