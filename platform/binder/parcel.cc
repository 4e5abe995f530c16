/*
 * Builds and reads back the flat byte buffer of a Parcel. Writers append at the end through
 * WriteBytes, which pads to 4 bytes, while readers advance a separate position, so a parcel just
 * written is read from offset 0. Printing shows the same bytes as 32-bit words and leaves the
 * position alone.
 */
#include "platform/binder/parcel.h"

#include <stdio.h>
#include <string.h>

namespace kestrix {

void Parcel::WriteBytes(const void* bytes, size_t size) {
  const uint8_t* begin = static_cast<const uint8_t*>(bytes);
  data_.insert(data_.end(), begin, begin + size);
  // Rounds the length up to a multiple of 4 with zeros: the 2 bytes of an empty string become 4,
  // the 8 of "abc" and its terminator stay 8.
  data_.resize((data_.size() + 3) & ~size_t{3}, 0);
}

status_t Parcel::writeInterfaceToken(const String16& interface) {
  writeInt32(0);  // Call flags of the caller.
  return writeString16(interface);
}

status_t Parcel::writeInt32(int32_t value) {
  WriteBytes(&value, sizeof(value));
  return OK;
}

status_t Parcel::writeInt64(int64_t value) {
  WriteBytes(&value, sizeof(value));
  return OK;
}

status_t Parcel::writeFloat(float value) {
  WriteBytes(&value, sizeof(value));
  return OK;
}

status_t Parcel::writeDouble(double value) {
  WriteBytes(&value, sizeof(value));
  return OK;
}

status_t Parcel::writeString16(const String16& value) {
  writeInt32(static_cast<int32_t>(value.size()));
  String16 terminated = value;
  terminated.push_back(0);
  WriteBytes(terminated.data(), terminated.size() * sizeof(char16_t));
  return OK;
}

status_t Parcel::writeStrongBinder(const std::shared_ptr<IBinder>& binder) {
  if (binder) return BAD_VALUE;
  writeInt32(0);  // Kind: none.
  return writeInt32(0);
}

bool Parcel::readInt32(int32_t* value) {
  // The position is compared first because readString16 can step past the end of unpadded data,
  // where the unsigned subtraction would wrap.
  if (position_ > data_.size() || data_.size() - position_ < sizeof(*value))
    return false;
  memcpy(value, data_.data() + position_, sizeof(*value));
  position_ += sizeof(*value);
  return true;
}

String16 Parcel::readString16() {
  size_t start = position_;
  int32_t length;
  // A negative length gives the empty string too, but its slot stays consumed, so the next read
  // starts after it.
  if (!readInt32(&length) || length < 0) return {};
  size_t bytes = (static_cast<size_t>(length) + 1) * sizeof(char16_t);
  if (data_.size() - position_ < bytes) {
    // Steps back over the length, so a caller can still read it as an integer.
    position_ = start;
    return {};
  }
  String16 value(static_cast<size_t>(length), u'\0');
  memcpy(value.data(), data_.data() + position_, value.size() * 2);
  position_ += (bytes + 3) & ~size_t{3};
  return value;
}

void Parcel::setData(std::vector<uint8_t> data) {
  data_ = std::move(data);
  position_ = 0;
}

std::ostream& operator<<(std::ostream& out, const Parcel& parcel) {
  out << "Parcel(";
  const std::vector<uint8_t>& data = parcel.data();
  for (size_t i = 0; i < data.size(); i += 4) {
    // Starting from zero fills the missing bytes when fewer than 4 remain.
    uint32_t word = 0;
    memcpy(&word, data.data() + i, std::min<size_t>(4, data.size() - i));
    char text[16];
    snprintf(text, sizeof(text), "%s%08x", i == 0 ? "" : " ", word);
    out << text;
  }
  return out << ")";
}

}  // namespace kestrix
