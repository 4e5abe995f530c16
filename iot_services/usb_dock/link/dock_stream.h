// The dock protocol's stream format: each message is a base-128 varint of
// its serialized length followed by the serialized message.

#ifndef IOT_SERVICES_USB_DOCK_LINK_DOCK_STREAM_H_
#define IOT_SERVICES_USB_DOCK_LINK_DOCK_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "google/protobuf/message_lite.h"

namespace ondrel {

// At most this many bytes hold a length prefix.
inline constexpr size_t kMaxLengthPrefixSize = 10;
// A whole message, prefix included, must be smaller than this.
inline constexpr uint64_t kMaxDockMessageSize = 1048580;

struct LengthPrefix {
  size_t prefix_size = 0;
  uint64_t length = 0;
  // Prefix and message together (saturating).
  uint64_t message_size() const {
    return length > UINT64_MAX - prefix_size ? UINT64_MAX
                                             : length + prefix_size;
  }
};

// Decodes the prefix at the front of |bytes| (any indexable byte
// container). Nothing when it is not complete yet, or when it cannot be
// one: the tenth byte may carry at most the value 1.
template <typename Bytes>
std::optional<LengthPrefix> DecodeLengthPrefix(const Bytes& bytes) {
  LengthPrefix prefix;
  for (size_t i = 0; i < kMaxLengthPrefixSize; ++i) {
    if (i >= bytes.size()) return std::nullopt;
    const uint8_t byte = static_cast<uint8_t>(bytes[i]);
    if (i == kMaxLengthPrefixSize - 1 && (byte & 0x7F) > 1) return std::nullopt;
    prefix.length |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if (!(byte & 0x80)) {
      prefix.prefix_size = i + 1;
      return prefix;
    }
  }
  return std::nullopt;
}

// Bytes received but not yet cut into messages. Consuming from the front
// costs nothing; the consumed bytes are dropped when more arrive, so a
// burst of many messages is never moved once per message.
//
// The room it holds is bounded by what it holds: beyond the room made for a
// message still arriving (at most that message and one piece more), a
// buffer keeps at most kRoomKept bytes, or four times the bytes left.
class StreamBuffer {
 public:
  // Room beyond a message for the piece that completes it, which may carry
  // the next message's first bytes: a dockd frame's payload.
  static constexpr size_t kPieceRoom = 4096;
  // Room kept however little is left.
  static constexpr size_t kRoomKept = 4096;

  // A piece that does not fit the room grows it to exactly what is needed:
  // the piece that completes a message is never a reason to double it.
  void Append(std::string data);
  // Makes room for |size| bytes from the front, and one piece more, so that
  // a message arriving in many pieces is gathered without being moved as
  // it grows, or when it completes.
  void Reserve(size_t size);
  // |size| must not exceed size(). When little is left the rest moves into
  // room of its own size and the large room goes.
  void Consume(size_t size);
  // Empties the buffer and gives its memory back.
  void Clear();

  std::string_view view() const {
    return std::string_view(bytes_).substr(offset_);
  }
  size_t size() const { return bytes_.size() - offset_; }
  bool empty() const { return size() == 0; }
  // Bytes the buffer can hold from its front without moving.
  size_t capacity() const { return bytes_.capacity() - offset_; }

 private:
  // Moves what is left to the front of new room of |room| bytes.
  void MoveToRoom(size_t room);

  std::string bytes_;
  size_t offset_ = 0;
};

// Appends |length| as a varint.
void AppendLengthPrefix(uint64_t length, std::string* out);

// The message with its length prefix; false when serialization failed
// (|out| then holds what was produced).
bool SerializeDelimited(const google::protobuf::MessageLite& message,
                        std::string* out);

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_LINK_DOCK_STREAM_H_
