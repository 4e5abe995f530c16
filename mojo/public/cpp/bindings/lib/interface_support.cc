/*
 * Writes the header that opens a message, checks a whole message against the kind its receiver
 * expects, and supplies a sender that drops what it is given. The header sits at the start of the
 * buffer and the params follow at header_size, where ValidateMessage starts the struct validator.
 */
#include "mojo/public/cpp/bindings/lib/interface_support.h"

#include "base/logging.h"

namespace mojo::internal {

void WriteMessageHeader(SerializationContext* ctx,
                        uint32_t name,
                        uint32_t flags) {
  bool has_request_id =
      flags & (Message::kFlagExpectsResponse | Message::kFlagIsResponse);
  // The request id takes the last 8 bytes, from offset 24 to 32; without one the header ends at
  // 24.
  uint32_t size = has_request_id ? 32 : 24;
  size_t header = ctx->Allocate(size);
  ctx->PutStructHeader(header, size, has_request_id ? 1 : 0);
  ctx->Put<uint32_t>(header + 8, 0);
  ctx->Put<uint32_t>(header + 12, name);
  ctx->Put<uint32_t>(header + 16, flags);
}

bool ValidateMessage(const Message& message,
                     MessageKind kind,
                     StructValidator validate_params,
                     ValidationError* error) {
  uint32_t flags = message.flags() &
                   (Message::kFlagExpectsResponse | Message::kFlagIsResponse);
  uint32_t wanted = kind == MessageKind::kRequest ? Message::kFlagExpectsResponse
                    : kind == MessageKind::kResponse ? Message::kFlagIsResponse
                                                     : 0;
  // At most one flag is ever wanted, so a message with both set fails for every kind.
  if (flags != wanted) {
    error->code = kind == MessageKind::kRequest
                      ? "MESSAGE_HEADER_MISSING_REQUEST_ID"
                      : "MESSAGE_HEADER_INVALID_FLAGS";
    return false;
  }
  ValidationContext ctx(message.bytes().data(), message.bytes().size(),
                        message.handles().size());
  // A header that cannot be claimed ends the check before the params are looked at.
  if (!ctx.Claim(0, message.header_size()) ||
      !validate_params(&ctx, message.header_size())) {
    *error = ctx.validation_error();
    return false;
  }
  return true;
}

namespace {

class DroppingSender : public MessageSender {
 public:
  void Send(Message message) override { Dropped(message); }
  void SendWithResponse(Message message, ResponseHandler handler) override {
    Dropped(message);
  }

 private:
  static void Dropped(const Message& message) {
    DVLOG(1) << "Method " << message.name()
             << " called on an unbound remote: dropped";
  }
};

}  // namespace

MessageSender* DroppingMessageSender() {
  // Made on first use and never deleted, so it stays usable during process exit.
  static DroppingSender* const sender = new DroppingSender();
  return sender;
}

}  // namespace mojo::internal
