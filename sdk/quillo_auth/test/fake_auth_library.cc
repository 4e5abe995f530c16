// Stand-ins for the TEE signing library, built as small shared objects so
// that the loader code can be tested against each shape of library:
//   FAKE_AUTH_SIGN_HASH      exports SignHash ("sig:" + data) and a call
//                            counter
//   FAKE_AUTH_MODEL_PARTIAL  exports GenerateDeviceKeyAndCert only

#include <cstdint>
#include <vector>

extern "C" {

#if defined(FAKE_AUTH_SIGN_HASH)
__attribute__((visibility("default"))) int fake_auth_sign_calls = 0;

__attribute__((visibility("default"))) bool SignHash(
    const std::vector<uint8_t>& key, const std::vector<uint8_t>& data,
    std::vector<uint8_t>* signature) {
  ++fake_auth_sign_calls;
  if (key.empty()) return false;
  *signature = {'s', 'i', 'g', ':'};
  signature->insert(signature->end(), data.begin(), data.end());
  return true;
}
#endif

#if defined(FAKE_AUTH_MODEL_PARTIAL)
__attribute__((visibility("default"))) bool GenerateDeviceKeyAndCert() {
  return false;
}
#endif

}  // extern "C"
