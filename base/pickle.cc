/*
 * Turns values into one flat byte buffer and reads them back with bounds checks. Writes end in
 * WriteBytes, which appends, pads and refreshes the header, so the buffer is a complete serialised
 * form after each write. Reads go through GetReadPointerAndAdvance, which alone moves the read
 * position. No type is stored, so reads have to follow the order of the writes. An iterator
 * borrows the pickle's buffer and notes its size once: the pickle must outlive it and not be
 * written to meanwhile.
 */
#include "base/pickle.h"

#include <cstring>
#include <limits>

#include "base/logging.h"

namespace base {
namespace {

// Integer division drops the remainder: 5 with alignment 4 gives 8 / 4 * 4 = 8, and 8 gives 11 / 4
// * 4 = 8.
constexpr size_t AlignUp(size_t size, size_t alignment) {
  return (size + alignment - 1) / alignment * alignment;
}

}  // namespace

PickleIterator::PickleIterator(const Pickle& pickle)
    : payload_(pickle.payload()), end_index_(pickle.payload_size()) {}

const char* PickleIterator::GetReadPointerAndAdvance(size_t num_bytes) {
  // Compares with what remains rather than adding to the index, since a sum could wrap. The index
  // never exceeds the end, so the subtraction cannot.
  if (num_bytes > end_index_ - read_index_) {
    read_index_ = end_index_;  // Later reads fail too.
    return nullptr;
  }
  const char* current = payload_ + read_index_;
  // The last value may lack its padding when the writer was not a Pickle.
  size_t aligned = AlignUp(num_bytes, Pickle::kAlignment);
  // With 2 unpadded bytes left, |aligned| is 4 and the index stops at the end instead of passing
  // it.
  read_index_ += aligned > end_index_ - read_index_ ? end_index_ - read_index_
                                                     : aligned;
  return current;
}

template <typename T>
bool PickleIterator::ReadBuiltinType(T* result) {
  const char* data = GetReadPointerAndAdvance(sizeof(T));
  if (!data) return false;
  // Values start at multiples of 4 only, so an 8-byte one may be misaligned for its type; memcpy
  // does not mind.
  memcpy(result, data, sizeof(T));
  return true;
}

bool PickleIterator::ReadBool(bool* result) {
  int value;
  // A stored 2 fails after its 4 bytes are consumed; unlike an overrun, this does not move the
  // position to the end.
  if (!ReadInt(&value) || (value != 0 && value != 1)) return false;
  *result = value == 1;
  return true;
}

bool PickleIterator::ReadInt(int* result) { return ReadBuiltinType(result); }

bool PickleIterator::ReadLong(long* result) {
  int64_t value;
  if (!ReadBuiltinType(&value)) return false;
  *result = static_cast<long>(value);
  return true;
}

bool PickleIterator::ReadUInt16(uint16_t* result) {
  return ReadBuiltinType(result);
}
bool PickleIterator::ReadUInt32(uint32_t* result) {
  return ReadBuiltinType(result);
}
bool PickleIterator::ReadInt64(int64_t* result) {
  return ReadBuiltinType(result);
}
bool PickleIterator::ReadUInt64(uint64_t* result) {
  return ReadBuiltinType(result);
}
bool PickleIterator::ReadFloat(float* result) {
  return ReadBuiltinType(result);
}
bool PickleIterator::ReadDouble(double* result) {
  return ReadBuiltinType(result);
}

bool PickleIterator::ReadLength(size_t* result) {
  int length;
  // Refused before the cast, which would turn -1 into the largest size_t.
  if (!ReadInt(&length) || length < 0) return false;
  *result = static_cast<size_t>(length);
  return true;
}

bool PickleIterator::ReadStringPiece(std::string_view* result) {
  const char* data;
  size_t length;
  if (!ReadData(&data, &length)) return false;
  *result = std::string_view(data, length);
  return true;
}

bool PickleIterator::ReadString(std::string* result) {
  std::string_view piece;
  if (!ReadStringPiece(&piece)) return false;
  result->assign(piece);
  return true;
}

bool PickleIterator::ReadString16(std::u16string* result) {
  size_t length;
  if (!ReadLength(&length)) return false;
  // Tested before multiplying: a wrapped product could pass the bounds check while |length| stayed
  // huge.
  if (length > std::numeric_limits<size_t>::max() / sizeof(char16_t))
    return false;
  const char* data = GetReadPointerAndAdvance(length * sizeof(char16_t));
  if (!data) return false;
  // Sized only once the bytes are known to be there, so a false length cannot cause a large
  // allocation.
  result->resize(length);
  memcpy(result->data(), data, length * sizeof(char16_t));
  return true;
}

// Clears both outputs first, so a failed read leaves null and 0.
bool PickleIterator::ReadData(const char** data, size_t* length) {
  *length = 0;
  *data = nullptr;
  size_t size;
  if (!ReadLength(&size)) return false;
  if (!ReadBytes(data, size)) return false;
  *length = size;
  return true;
}

bool PickleIterator::ReadData(std::span<const uint8_t>* data) {
  const char* bytes;
  size_t length;
  if (!ReadData(&bytes, &length)) return false;
  *data = {reinterpret_cast<const uint8_t*>(bytes), length};
  return true;
}

bool PickleIterator::ReadBytes(const char** data, size_t length) {
  const char* bytes = GetReadPointerAndAdvance(length);
  if (!bytes) return false;
  *data = bytes;
  return true;
}

bool PickleIterator::SkipBytes(size_t num_bytes) {
  return GetReadPointerAndAdvance(num_bytes) != nullptr;
}

Pickle::Pickle() : buffer_(kHeaderSize, '\0') {}

// Delegating first puts a zero header in place, so the early returns leave an empty but
// well-formed buffer.
Pickle::Pickle(const char* data, size_t data_len) : Pickle() {
  uint32_t payload_size = 0;
  if (data_len < kHeaderSize) {
    valid_ = false;
    return;
  }
  memcpy(&payload_size, data, sizeof(payload_size));
  // Both shorter and longer data are refused: a header of 4 needs exactly 8 bytes in all.
  if (payload_size != data_len - kHeaderSize) {
    valid_ = false;
    return;
  }
  buffer_.assign(data, data_len);
}

Pickle::Pickle(std::span<const uint8_t> data)
    : Pickle(reinterpret_cast<const char*>(data.data()), data.size()) {}

void Pickle::WriteString(std::string_view value) {
  WriteData(value.data(), value.size());
}

void Pickle::WriteString16(std::u16string_view value) {
  // The length is stored as an int, and counts char16_t units, not bytes.
  CHECK_LE(value.size(), static_cast<size_t>(std::numeric_limits<int>::max()));
  WriteInt(static_cast<int>(value.size()));
  WriteBytes(value.data(), value.size() * sizeof(char16_t));
}

void Pickle::WriteData(const char* data, size_t length) {
  CHECK_LE(length, static_cast<size_t>(std::numeric_limits<int>::max()));
  WriteInt(static_cast<int>(length));
  WriteBytes(data, length);
}

void Pickle::WriteData(std::span<const uint8_t> data) {
  WriteData(reinterpret_cast<const char*>(data.data()), data.size());
}

void Pickle::WriteBytes(const void* data, size_t length) {
  // Empty input may come with a null pointer, which is not passed on.
  if (length) buffer_.append(static_cast<const char*>(data), length);
  buffer_.append(AlignUp(length, kAlignment) - length, '\0');
  UpdateHeader();
}

// Stores the size in the host's byte order, as the constructor reads it.
void Pickle::UpdateHeader() {
  CHECK_LE(payload_size(),
           static_cast<size_t>(std::numeric_limits<uint32_t>::max()));
  uint32_t payload_size32 = static_cast<uint32_t>(payload_size());
  memcpy(buffer_.data(), &payload_size32, sizeof(payload_size32));
}

}  // namespace base
