/*
 * Reads the ESN once, between pv_init() and pv_exit(), and gives it to all three keys as their
 * shared id.
 */
#include <string.h>

#include "base/logging.h"
#include "tee/quillo_cryptokeys/quillo_crypto_key.h"
#include "tee/tee_partavo/tee_partavo.h"

namespace ondrel {
namespace {

// The web origin of the streaming service whose trusted application holds
// the keys.
constexpr char kKeyOrigin[] = ".partavo.example";
constexpr size_t kEsnBufferSize = 128;

}  // namespace

std::vector<QuilloCryptoKey*> QuilloCryptoKeysShlib::CreateCryptoKeys(
    const std::vector<std::string>& argv) {
  uint32_t result = pv_init();
  if (result != 0) {
    LOG(ERROR) << "pv_init fail, res = " << result;
    return {};
  }
  char esn[kEsnBufferSize] = {};
  result = pv_crypt_get_esn(reinterpret_cast<uint8_t*>(esn), sizeof(esn));
  // Runs before the result is examined, so a failed read is closed too.
  pv_exit();
  if (result != 0) {
    LOG(ERROR) << "pv_crypt_get_esn fail, res = " << result;
    return {};
  }
  // The bounded length also handles an ESN that fills all 128 bytes without a terminator.
  std::string id(esn, strnlen(esn, sizeof(esn)));
  return {new QuilloCryptoKey("DKE", kKeyOrigin, id),
          new QuilloCryptoKey("DKH", kKeyOrigin, id),
          new QuilloCryptoKey("DKW", kKeyOrigin, id)};
}

}  // namespace ondrel
