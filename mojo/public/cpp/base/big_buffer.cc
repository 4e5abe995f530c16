/*
 * Holds the bytes in a vector that moves hand over and Clone() duplicates.
 */
#include "mojo/public/cpp/base/big_buffer.h"

#include <utility>

namespace mojo_base {

BigBuffer::BigBuffer() = default;
BigBuffer::BigBuffer(std::span<const uint8_t> data)
    : bytes_(data.begin(), data.end()) {}
BigBuffer::BigBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
BigBuffer::BigBuffer(size_t size) : bytes_(size) {}
BigBuffer::BigBuffer(BigBuffer&& other) noexcept
    : bytes_(std::move(other.bytes_)) {
  other.bytes_.clear();
}
BigBuffer& BigBuffer::operator=(BigBuffer&& other) noexcept {
  if (this != &other) {
    bytes_ = std::move(other.bytes_);
    // Vector move assignment leaves its source unspecified; clearing makes size() 0. The
    // self-check above keeps this from emptying the buffer itself.
    other.bytes_.clear();
  }
  return *this;
}
BigBuffer::~BigBuffer() = default;

BigBuffer BigBuffer::Clone() const {
  return BigBuffer(byte_span());
}

}  // namespace mojo_base
