// A cursor over the unread part of a byte span.

#ifndef NET_CERT_BYTE_CURSOR_H_
#define NET_CERT_BYTE_CURSOR_H_

#include <cstddef>
#include <cstdint>

#include "net/cert/der_span.h"

namespace net {

class ByteCursor {
 public:
  ByteCursor() = default;
  explicit ByteCursor(DerSpan input) : remaining_(input) {}

  // False at the end.
  bool ReadByte(uint8_t* byte);
  // False, consuming nothing, when fewer than |count| bytes remain.
  bool ReadBytes(size_t count, DerSpan* bytes);
  // The caller has checked that |count| bytes remain; more is a fatal
  // programming error.
  void Advance(size_t count);
  bool HasMore() const { return !remaining_.empty(); }
  DerSpan remaining() const { return remaining_; }

 private:
  DerSpan remaining_;
};

}  // namespace net

#endif  // NET_CERT_BYTE_CURSOR_H_
