// Test helpers for the bytes of generated bindings: a sender that keeps
// what a proxy sends instead of writing it to a pipe, and a responder that
// keeps the response a dispatched request produces.
//
//   mojo::test::CapturingSender sender;
//   foo::mojom::FooProxy proxy(&sender);
//   proxy.DoThing(42);
//   EXPECT_EQ(sender.sent[0].bytes(), ...);
#ifndef MOJO_TEST_MESSAGE_CAPTURE_H_
#define MOJO_TEST_MESSAGE_CAPTURE_H_

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "mojo/core/endpoint.h"
#include "mojo/public/cpp/bindings/lib/interface_support.h"
#include "mojo/public/cpp/bindings/message.h"

namespace mojo::test {

class CapturingSender : public internal::MessageSender {
 public:
  void Send(Message message) override { sent.push_back(std::move(message)); }
  void SendWithResponse(Message message, ResponseHandler handler) override {
    sent.push_back(std::move(message));
    handlers.push_back(std::move(handler));
  }
  std::vector<Message> sent;
  std::vector<ResponseHandler> handlers;
};

class CapturingResponder : public internal::Responder {
 public:
  explicit CapturingResponder(std::vector<Message>* out) : out_(out) {}
  void Respond(Message message) override {
    out_->push_back(std::move(message));
  }

 private:
  std::vector<Message>* out_;
};

// Bytes written as a list of numbers, for golden messages.
inline std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values)
    out.push_back(static_cast<uint8_t>(v));
  return out;
}

// Patches a little-endian value into encoded bytes.
inline void Put32(std::vector<uint8_t>* bytes, size_t offset, uint32_t value) {
  memcpy(bytes->data() + offset, &value, 4);
}
inline void Put64(std::vector<uint8_t>* bytes, size_t offset, uint64_t value) {
  memcpy(bytes->data() + offset, &value, 8);
}

// A version 0 (one-way) message of method |ordinal| with |flags| and the
// params struct |params|, as raw bytes.
inline std::vector<uint8_t> OneWayBytes(uint32_t ordinal,
                                        std::initializer_list<int> params,
                                        uint32_t flags = 0) {
  std::vector<uint8_t> bytes(24, 0);
  bytes[0] = 24;
  memcpy(bytes.data() + 12, &ordinal, 4);
  memcpy(bytes.data() + 16, &flags, 4);
  for (int v : params)
    bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

// A message made of |bytes| as they would arrive from a peer, without
// pipe ends.
inline Message MessageFromBytes(std::vector<uint8_t> bytes) {
  core::RawMessage raw;
  raw.bytes = std::move(bytes);
  return Message(std::move(raw));
}

}  // namespace mojo::test

#endif  // MOJO_TEST_MESSAGE_CAPTURE_H_
