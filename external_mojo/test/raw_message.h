// Hand-made malformed messages, for checking that each interface closes
// the sender's pipe without acting on them, and a look at what waits unread
// at a bare pipe end.
#ifndef EXTERNAL_MOJO_TEST_RAW_MESSAGE_H_
#define EXTERNAL_MOJO_TEST_RAW_MESSAGE_H_

#include <sys/ioctl.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "mojo/core/endpoint.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace ondrel::test {

// The bytes sent to |pipe| that are still in its socket. Meant for an end
// that nothing is bound to, which nothing reads.
inline size_t UnreadBytes(const mojo::ScopedMessagePipeHandle& pipe) {
  int bytes = 0;
  if (ioctl(pipe.endpoint()->fd(), FIONREAD, &bytes) != 0) return 0;
  return static_cast<size_t>(bytes);
}

class RawWriter {
 public:
  // A one-way message header (version 0, 24 bytes) for |ordinal|.
  explicit RawWriter(uint32_t ordinal) {
    Put32(24);
    Put32(0);
    Put32(0);
    Put32(ordinal);
    Put32(0);
    Put32(0);
  }
  void Put32(uint32_t value) {
    uint8_t raw[4];
    memcpy(raw, &value, 4);
    bytes_.insert(bytes_.end(), raw, raw + 4);
  }
  void Put64(uint64_t value) {
    Put32(static_cast<uint32_t>(value));
    Put32(static_cast<uint32_t>(value >> 32));
  }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Params of an interface method without parameters.
inline std::vector<uint8_t> EmptyRequest(uint32_t ordinal) {
  RawWriter writer(ordinal);
  writer.Put32(8);
  writer.Put32(0);
  return writer.Take();
}

// ExternalConnector.RegisterServices with one null registration.
inline std::vector<uint8_t> RegisterServicesWithNullElement() {
  RawWriter writer(0);
  writer.Put32(16);  // params
  writer.Put32(0);
  writer.Put64(8);   // -> array
  writer.Put32(16);  // array: bytes, count
  writer.Put32(1);
  writer.Put64(0);   // null element
  return writer.Take();
}

// A (string, string, pipe) request whose pipe is absent: the shape of
// ExternalConnector.BindInterface.
inline std::vector<uint8_t> TwoStringsWithoutPipe(uint32_t ordinal) {
  RawWriter writer(ordinal);
  writer.Put32(32);  // params
  writer.Put32(0);
  writer.Put64(24);  // -> "a"
  writer.Put64(32);  // -> "b"
  writer.Put32(0xFFFFFFFF);  // no handle
  writer.Put32(0);
  writer.Put32(9);  // "a"
  writer.Put32(1);
  writer.Put64('a');
  writer.Put32(9);  // "b"
  writer.Put32(1);
  writer.Put64('b');
  return writer.Take();
}

inline std::vector<uint8_t> BindInterfaceWithoutPipe() {
  return TwoStringsWithoutPipe(1);
}

// A (string, pipe) request whose pipe is absent: the shape of
// ExternalService.OnBindInterface and RemoteInterfaces.BindInterface.
inline std::vector<uint8_t> StringWithoutPipe(uint32_t ordinal) {
  RawWriter writer(ordinal);
  writer.Put32(24);  // params
  writer.Put32(0);
  writer.Put64(16);  // -> "a"
  writer.Put32(0xFFFFFFFF);
  writer.Put32(0);
  writer.Put32(9);
  writer.Put32(1);
  writer.Put64('a');
  return writer.Take();
}

inline void SendRaw(const mojo::ScopedMessagePipeHandle& pipe,
                    std::vector<uint8_t> bytes) {
  mojo::core::RawMessage message;
  message.bytes = std::move(bytes);
  pipe.endpoint()->Send(std::move(message));
}

}  // namespace ondrel::test

#endif  // EXTERNAL_MOJO_TEST_RAW_MESSAGE_H_
