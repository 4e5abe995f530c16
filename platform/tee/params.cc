/*
 * Moves bytes between a command's parameters and the applications, and wipes key material when its
 * holder is destroyed or overwritten.
 */
#include "platform/tee/params.h"

#include <string.h>

#include <utility>

namespace tee_standin {

std::span<const uint8_t> InputBytes(const TEEC_Parameter& param) {
  // A null buffer counts as empty input, whatever size it states.
  if (!param.tmpref.buffer) return {};
  return {static_cast<const uint8_t*>(param.tmpref.buffer), param.tmpref.size};
}

TEEC_Result WriteOutput(TEEC_Parameter& param, std::span<const uint8_t> data) {
  // A null buffer is short even for empty data, which lets a caller ask for the size first.
  if (!param.tmpref.buffer || param.tmpref.size < data.size()) {
    param.tmpref.size = data.size();
    return TEEC_ERROR_SHORT_BUFFER;
  }
  if (!data.empty()) memcpy(param.tmpref.buffer, data.data(), data.size());
  param.tmpref.size = data.size();
  return TEEC_SUCCESS;
}

TEEC_Result WriteWithLength(TEEC_Parameter& out, TEEC_Parameter& length,
                            std::span<const uint8_t> data) {
  TEEC_Result result = WriteOutput(out, data);
  if (result == TEEC_SUCCESS) length.value.a = data.size();
  return result;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : bytes_(std::move(other.bytes_)) {
  // A moved-from vector has unspecified contents; clearing makes empty() reliable.
  other.bytes_.clear();
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    // Must precede the move, which may release the old storage unwiped.
    Wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

SecretBytes::~SecretBytes() { Wipe(); }

void SecretBytes::Wipe() {
  // Unlike memset, this is not optimised away before the memory is freed.
  if (!bytes_.empty()) explicit_bzero(bytes_.data(), bytes_.size());
  bytes_.clear();
}

}  // namespace tee_standin
