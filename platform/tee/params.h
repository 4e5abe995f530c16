// Reading and writing the parameters of one command.

#ifndef PLATFORM_TEE_PARAMS_H_
#define PLATFORM_TEE_PARAMS_H_

#include <cstdint>
#include <span>
#include <vector>

#include "platform/tee/tee_client_api.h"

namespace tee_standin {

// The bytes of a temporary input reference.
std::span<const uint8_t> InputBytes(const TEEC_Parameter& param);

// Writes |data| into a temporary output reference and reports its size
// there. When the offered buffer is too small nothing is written, the size
// becomes the needed one and the result is TEEC_ERROR_SHORT_BUFFER.
TEEC_Result WriteOutput(TEEC_Parameter& param, std::span<const uint8_t> data);

// WriteOutput to the memory reference |out|, and on success the length of
// |data| to value `a` of the value output |length|.
TEEC_Result WriteWithLength(TEEC_Parameter& out, TEEC_Parameter& length,
                            std::span<const uint8_t> data);

// A byte vector that is wiped when it goes away: keys and key blobs.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::span<const uint8_t> bytes)
      : bytes_(bytes.begin(), bytes.end()) {}
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes();

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }

 private:
  void Wipe();

  std::vector<uint8_t> bytes_;
};

}  // namespace tee_standin

#endif  // PLATFORM_TEE_PARAMS_H_
