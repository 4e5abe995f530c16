// A pushed claim template, whatever its text, with any private data and
// any cloud device id: the dock identity request that follows is answered
// (with a token, or refused when the claims would be too large) without
// harm, and in bounded time and memory. The input is the template, a NUL
// byte, the private data, a NUL byte and the cloud device id.
//
// No device key is installed, so no token is signed or cached: every
// request expands the template anew.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "iot_services/usb_dock/responders/test/identity_dock.h"

namespace {

// The next NUL-separated part of |input|; the rest when there is no NUL.
std::string_view NextPart(std::string_view* input) {
  const size_t end = input->find('\0');
  const std::string_view part = input->substr(0, end);
  input->remove_prefix(end == std::string_view::npos ? input->size() : end + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ondrel::test::IdentityDock* dock =
      new ondrel::test::IdentityDock("dock_identity_fuzzer");
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view claim_set_template = NextPart(&input);
  const std::string_view private_data = NextPart(&input);
  dock->SetCloudDeviceId(std::string(input));
  dock->Push(claim_set_template, private_data);
  dock->RequestIdentity();
  return 0;
}
