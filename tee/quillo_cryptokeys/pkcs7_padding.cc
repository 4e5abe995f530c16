/*
 * Pads text to whole 16-byte blocks and strips that padding only after checking each of its bytes.
 */
#include "tee/quillo_cryptokeys/pkcs7_padding.h"

namespace ondrel {
namespace {
constexpr size_t kBlockSize = 16;
}  // namespace

std::string AddPkcs7Padding(const std::string& input) {
  // Ranges from 1 to 16: 17 bytes get 15 more, while 16 get a whole extra block.
  size_t pad = kBlockSize - input.size() % kBlockSize;
  std::string padded = input;
  padded.append(pad, static_cast<char>(pad));
  return padded;
}

bool RemovePkcs7Padding(std::string* data) {
  size_t size = data->size();
  if (size == 0 || size % kBlockSize != 0) return false;
  size_t pad = static_cast<uint8_t>(data->back());
  if (pad < 1 || pad > kBlockSize) return false;
  for (size_t i = size - pad; i < size; ++i) {
    if (static_cast<uint8_t>((*data)[i]) != pad) return false;
  }
  data->resize(size - pad);
  return true;
}

}  // namespace ondrel
