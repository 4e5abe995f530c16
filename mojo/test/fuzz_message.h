// Helpers for fuzz targets that feed arbitrary bytes to generated
// validators. Input convention: the first byte is the number of pipe ends
// the message carries (mod 4), the rest its bytes.
#ifndef MOJO_TEST_FUZZ_MESSAGE_H_
#define MOJO_TEST_FUZZ_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "mojo/core/endpoint.h"
#include "mojo/public/cpp/bindings/lib/interface_support.h"
#include "mojo/public/cpp/bindings/message.h"

namespace mojo::test {

inline Message MakeFuzzMessage(const uint8_t* data, size_t size) {
  core::RawMessage raw;
  if (size > 0) {
    for (int i = 0; i < data[0] % 4; ++i)
      raw.handles.push_back(core::Endpoint::CreatePair().first);
    raw.bytes.assign(data + 1, data + size);
  }
  return Message(std::move(raw));
}

class NullResponder : public internal::Responder {
 public:
  void Respond(Message message) override {}
};

// Validates the input as a request of Interface and, if it passes,
// dispatches it to a fresh Impl.
template <typename Interface, typename Impl>
void FuzzRequest(const uint8_t* data, size_t size) {
  Message message = MakeFuzzMessage(data, size);
  internal::ValidationError error;
  if (!message.HasValidHeader() ||
      !Interface::ValidateRequest_(message, &error)) {
    return;
  }
  Impl impl;
  Interface::Dispatch_(&impl, &message, std::make_unique<NullResponder>());
}

}  // namespace mojo::test

#endif  // MOJO_TEST_FUZZ_MESSAGE_H_
