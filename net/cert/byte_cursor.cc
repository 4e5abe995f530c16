/*
 * Reads by shrinking the unread span from the front, so results point into the input and nothing
 * is copied.
 */
#include "net/cert/byte_cursor.h"

#include "base/check.h"

namespace net {

bool ByteCursor::ReadByte(uint8_t* byte) {
  if (remaining_.empty()) {
    return false;
  }
  *byte = remaining_[0];
  Advance(1);
  return true;
}

bool ByteCursor::ReadBytes(size_t count, DerSpan* bytes) {
  if (count > remaining_.size()) {
    return false;
  }
  *bytes = DerSpan(remaining_.data(), count);
  Advance(count);
  return true;
}

void ByteCursor::Advance(size_t count) {
  // Checked first, because the subtraction below would otherwise wrap around.
  CHECK_LE(count, remaining_.size());
  remaining_ = DerSpan(remaining_.data() + count, remaining_.size() - count);
}

}  // namespace net
