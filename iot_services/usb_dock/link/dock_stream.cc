#include "iot_services/usb_dock/link/dock_stream.h"

#include <utility>

namespace ondrel {

void StreamBuffer::Append(std::string data) {
  if (empty()) {
    bytes_ = std::move(data);
    offset_ = 0;
    return;
  }
  // std::string would at least double the room; the router reserves what a
  // message needs, so an append beyond it needs no more than itself.
  if (data.size() > capacity() - size()) MoveToRoom(size() + data.size());
  bytes_.append(data);
}

void StreamBuffer::Reserve(size_t size) {
  if (capacity() < size) MoveToRoom(size + kPieceRoom);
}

void StreamBuffer::Consume(size_t size) {
  offset_ += size;
  if (offset_ >= bytes_.size()) {
    Clear();
    return;
  }
  // Moving the little that is left costs less than keeping the room of
  // the message just taken. A burst of many messages in one piece is moved
  // a few times at most: each move leaves a quarter of the room or less.
  if (bytes_.capacity() > kRoomKept && this->size() <= bytes_.capacity() / 4)
    MoveToRoom(this->size());
}

void StreamBuffer::MoveToRoom(size_t room) {
  // Swapped, not assigned: assigning a short text keeps the old room.
  std::string moved;
  moved.reserve(room);
  moved.append(view());
  bytes_.swap(moved);
  offset_ = 0;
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
