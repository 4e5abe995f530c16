/*
 * Frames a protobuf message by putting its byte size in front of it as a varint, low seven bits
 * first.
 */
#include "iot_services/usb_dock/dock_stream.h"

namespace ondrel {

// 300 becomes 0xAC 0x02; zero still takes one byte.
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
