// What generated interface code needs from the bindings: message headers,
// message-level validation and the sending and responding seams.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_INTERFACE_SUPPORT_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_INTERFACE_SUPPORT_H_

#include <cstdint>
#include <memory>

#include "base/functional/callback.h"
#include "mojo/public/cpp/bindings/lib/serialization.h"
#include "mojo/public/cpp/bindings/message.h"

namespace mojo::internal {

// Starts a message: a version 0 header for one-way messages, version 1
// (with a request id, filled in when sent) for requests and responses.
void WriteMessageHeader(SerializationContext* ctx,
                        uint32_t name,
                        uint32_t flags);

enum class MessageKind { kOneWay, kRequest, kResponse };

using StructValidator = bool (*)(ValidationContext*, size_t);

// Checks the flags against |kind| and the params struct and everything it
// points to. On failure sets |*error|.
bool ValidateMessage(const Message& message,
                     MessageKind kind,
                     StructValidator validate_params,
                     ValidationError* error);

template <typename Params>
bool DeserializeParams(Message* message,
                       Params* params,
                       bool (*deserialize)(DeserializationContext*,
                                           size_t,
                                           Params*)) {
  DeserializationContext ctx(message->bytes().data(), message->bytes().size(),
                             &message->handles());
  return deserialize(&ctx, message->header_size(), params);
}

// The sending side of a bound remote.
class MessageSender {
 public:
  // Runs the response's message through validation before calling; returns
  // false when the response cannot be decoded.
  using ResponseHandler = base::OnceCallback<bool(Message*)>;

  virtual ~MessageSender() = default;
  virtual void Send(Message message) = 0;
  virtual void SendWithResponse(Message message, ResponseHandler handler) = 0;
};

// What an unbound remote sends through: every message is dropped, and a
// response callback with it (it never runs).
MessageSender* DroppingMessageSender();

// Sends the one response to a request. Destroyed without responding, it
// closes the pipe the request came on (the caller would wait forever).
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void Respond(Message message) = 0;
};

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_INTERFACE_SUPPORT_H_
