// A mojom message: header, params struct and the pipe ends it carries.
// Header layout (little-endian): uint32 size, uint32 version, uint32
// interface id, uint32 name (the method ordinal), uint32 flags, uint32
// padding, and from version 1 a uint64 request id (size 24 or 32).
#ifndef MOJO_PUBLIC_CPP_BINDINGS_MESSAGE_H_
#define MOJO_PUBLIC_CPP_BINDINGS_MESSAGE_H_

#include <cstdint>
#include <vector>

#include "mojo/public/cpp/bindings/lib/serialization.h"

namespace mojo {

class Message {
 public:
  static constexpr uint32_t kFlagExpectsResponse = 1;
  static constexpr uint32_t kFlagIsResponse = 2;
  static constexpr uint32_t kFlagIsSync = 4;

  Message() = default;
  explicit Message(internal::SerializationContext&& ctx);
  explicit Message(core::RawMessage raw);
  Message(Message&&) = default;
  Message& operator=(Message&&) = default;
  // A large buffer goes back to the pipes for the next large message.
  ~Message();

  // Header fields; valid only after HasValidHeader() (or for messages
  // built locally).
  bool HasValidHeader() const;
  uint32_t header_size() const { return Get32(0); }
  uint32_t interface_id() const { return Get32(8); }
  uint32_t name() const { return Get32(12); }
  uint32_t flags() const { return Get32(16); }
  uint64_t request_id() const;
  void set_request_id(uint64_t id);
  void add_flags(uint32_t flags);

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<core::EndpointPtr>& handles() { return handles_; }
  const std::vector<core::EndpointPtr>& handles() const { return handles_; }
  core::RawMessage TakeRaw();

 private:
  uint32_t Get32(size_t offset) const;

  std::vector<uint8_t> bytes_;
  std::vector<core::EndpointPtr> handles_;
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_MESSAGE_H_
