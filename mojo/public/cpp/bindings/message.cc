/*
 * Holds a message's bytes and handles and reads or patches header fields in place at fixed
 * offsets. Buffers arrive from a serialization context or a raw message and leave through TakeRaw,
 * or go to the buffer pool on destruction; Grow draws large serialization buffers from that same
 * pool.
 */
#include "mojo/public/cpp/bindings/message.h"

#include <algorithm>
#include <cstring>

#include "mojo/core/buffer_pool.h"
#include "mojo/core/endpoint.h"

namespace mojo {

Message::Message(internal::SerializationContext&& ctx)
    : bytes_(std::move(ctx.buffer())), handles_(std::move(ctx.handles())) {}

Message::Message(core::RawMessage raw)
    : bytes_(std::move(raw.bytes)), handles_(std::move(raw.handles)) {}

Message::~Message() { core::BufferPool::Give(std::move(bytes_)); }

// Yields 0 when the field would run past the end, so the header getters can be called on a short
// message, as HasValidHeader relies on.
uint32_t Message::Get32(size_t offset) const {
  uint32_t value = 0;
  if (bytes_.size() >= offset + 4)
    memcpy(&value, bytes_.data() + offset, 4);
  return value;
}

bool Message::HasValidHeader() const {
  if (bytes_.size() < 24)
    return false;
  uint32_t size = header_size();
  uint32_t version = Get32(4);
  if (size > bytes_.size() || size % 8 != 0)
    return false;
  // Version 0 takes exactly 24 bytes, version 1 exactly 32, later ones 32 or more: a size of 40
  // passes for version 2 but not for 1.
  if (version == 0 ? size != 24 : version == 1 ? size != 32 : size < 32)
    return false;
  uint32_t kinds = flags() & (kFlagExpectsResponse | kFlagIsResponse);
  if (kinds == (kFlagExpectsResponse | kFlagIsResponse))
    return false;
  if (kinds != 0 && version < 1)
    return false;  // Requests and responses need a request id.
  return true;
}

uint64_t Message::request_id() const {
  uint64_t id = 0;
  if (header_size() >= 32 && bytes_.size() >= 32)
    memcpy(&id, bytes_.data() + 24, 8);
  return id;
}

void Message::set_request_id(uint64_t id) {
  // With a 24-byte header the params start at offset 24, so without the first check the id would
  // overwrite them.
  if (header_size() >= 32 && bytes_.size() >= 32)
    memcpy(bytes_.data() + 24, &id, 8);
}

void Message::add_flags(uint32_t flags) {
  if (bytes_.size() >= 20) {
    uint32_t value = this->flags() | flags;
    memcpy(bytes_.data() + 16, &value, 4);
  }
}

namespace internal {

void SerializationContext::Grow(size_t end) {
  if (end >= core::BufferPool::kMinBytes) {
    std::vector<uint8_t> kept = core::BufferPool::Take(end);
    // The pool may hand back less than was asked for; then the buffer grows by at least doubling,
    // which keeps repeated small appends from copying it each time.
    if (kept.capacity() >= end) {
      kept.clear();
      kept.insert(kept.end(), buffer_.begin(), buffer_.end());
      buffer_.swap(kept);
      return;
    }
  }
  buffer_.reserve(std::max(end, 2 * buffer_.capacity()));
}

}  // namespace internal

core::RawMessage Message::TakeRaw() {
  core::RawMessage raw;
  raw.bytes = std::move(bytes_);
  raw.handles = std::move(handles_);
  return raw;
}

}  // namespace mojo
