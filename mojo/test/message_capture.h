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

// A message made of |bytes| as they would arrive from a peer, without
// pipe ends.
inline Message MessageFromBytes(std::vector<uint8_t> bytes) {
  core::RawMessage raw;
  raw.bytes = std::move(bytes);
  return Message(std::move(raw));
}

}  // namespace mojo::test

#endif  // MOJO_TEST_MESSAGE_CAPTURE_H_
