// BigBuffer: an owned run of bytes of any size a message can carry
// (mojo_base.mojom.BigBuffer). Move-only, so that large bodies are never
// copied by accident; Clone() copies on purpose.
#ifndef MOJO_PUBLIC_CPP_BASE_BIG_BUFFER_H_
#define MOJO_PUBLIC_CPP_BASE_BIG_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mojo_base {

class BigBuffer {
 public:
  BigBuffer();
  // Copies |data|.
  explicit BigBuffer(std::span<const uint8_t> data);
  explicit BigBuffer(std::vector<uint8_t> bytes);
  // |size| zero bytes.
  explicit BigBuffer(size_t size);
  BigBuffer(BigBuffer&& other) noexcept;
  BigBuffer& operator=(BigBuffer&& other) noexcept;
  ~BigBuffer();

  BigBuffer Clone() const;

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  std::span<const uint8_t> byte_span() const { return bytes_; }

  bool operator==(const BigBuffer& other) const {
    return bytes_ == other.bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace mojo_base

#endif  // MOJO_PUBLIC_CPP_BASE_BIG_BUFFER_H_
