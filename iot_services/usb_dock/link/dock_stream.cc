#include "iot_services/usb_dock/link/dock_stream.h"

#include <utility>

namespace ondrel {

void StreamBuffer::Append(std::string data) {
  if (empty()) {
    bytes_ = std::move(data);
  } else {
    bytes_.erase(0, offset_);
    bytes_.append(data);
  }
  offset_ = 0;
}

void StreamBuffer::Reserve(size_t size) {
  if (capacity() >= size) return;
  bytes_.erase(0, offset_);
  offset_ = 0;
  bytes_.reserve(size);
}

void StreamBuffer::Consume(size_t size) {
  offset_ += size;
  if (offset_ >= bytes_.size()) Clear();
}

void StreamBuffer::Clear() {
  // An idle link holds no memory; the next bytes to arrive replace the
  // buffer anyway.
  std::string().swap(bytes_);
  offset_ = 0;
}

void AppendLengthPrefix(uint64_t length, std::string* out) {
  while (length >= 0x80) {
    out->push_back(static_cast<char>((length & 0x7F) | 0x80));
    length >>= 7;
  }
  out->push_back(static_cast<char>(length));
}

bool SerializeDelimited(const google::protobuf::MessageLite& message,
                        std::string* out) {
  out->clear();
  AppendLengthPrefix(message.ByteSizeLong(), out);
  return message.AppendToString(out);
}

}  // namespace ondrel
