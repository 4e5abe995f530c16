// A simple binary serialisation: a 4-byte header holding the payload size,
// then values each padded to a multiple of 4 bytes. int, bool (as int) and
// uint32 take 4 bytes; int64 and uint64 8; uint16 4 (2 + padding); strings
// and data are an int length then the bytes, padded.
//
// Reading never goes past the end: a read that does not fit fails, and
// every later read fails too.

#ifndef BASE_PICKLE_H_
#define BASE_PICKLE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class Pickle;

class PickleIterator {
 public:
  PickleIterator() = default;
  explicit PickleIterator(const Pickle& pickle);

  [[nodiscard]] bool ReadBool(bool* result);  // Only 0 or 1.
  [[nodiscard]] bool ReadInt(int* result);
  [[nodiscard]] bool ReadLong(long* result);  // Stored as 64 bits.
  [[nodiscard]] bool ReadUInt16(uint16_t* result);
  [[nodiscard]] bool ReadUInt32(uint32_t* result);
  [[nodiscard]] bool ReadInt64(int64_t* result);
  [[nodiscard]] bool ReadUInt64(uint64_t* result);
  [[nodiscard]] bool ReadFloat(float* result);
  [[nodiscard]] bool ReadDouble(double* result);
  [[nodiscard]] bool ReadString(std::string* result);
  // Points into the pickle: valid while it lives.
  [[nodiscard]] bool ReadStringPiece(std::string_view* result);
  [[nodiscard]] bool ReadString16(std::u16string* result);
  [[nodiscard]] bool ReadData(const char** data, size_t* length);
  [[nodiscard]] bool ReadData(std::span<const uint8_t>* data);
  // |length| raw bytes without a length prefix.
  [[nodiscard]] bool ReadBytes(const char** data, size_t length);
  // A non-negative int.
  [[nodiscard]] bool ReadLength(size_t* result);
  [[nodiscard]] bool SkipBytes(size_t num_bytes);

  bool ReachedEnd() const { return read_index_ == end_index_; }
  size_t RemainingBytes() const { return end_index_ - read_index_; }

 private:
  template <typename T>
  bool ReadBuiltinType(T* result);
  // Returns the next |num_bytes| (advancing past their padding) or null.
  const char* GetReadPointerAndAdvance(size_t num_bytes);

  const char* payload_ = nullptr;
  size_t read_index_ = 0;
  size_t end_index_ = 0;
};

class Pickle {
 public:
  Pickle();
  // A copy of serialised data. Data whose header does not match its size
  // gives an empty pickle with no payload (every read fails).
  Pickle(const char* data, size_t data_len);
  explicit Pickle(std::span<const uint8_t> data);
  Pickle(const Pickle& other) = default;
  Pickle& operator=(const Pickle& other) = default;
  Pickle(Pickle&& other) noexcept = default;
  Pickle& operator=(Pickle&& other) noexcept = default;
  ~Pickle() = default;

  // The whole serialised form, header included.
  const void* data() const { return buffer_.data(); }
  size_t size() const { return buffer_.size(); }
  std::span<const uint8_t> as_bytes() const {
    return {reinterpret_cast<const uint8_t*>(buffer_.data()), buffer_.size()};
  }
  const char* payload() const { return buffer_.data() + kHeaderSize; }
  size_t payload_size() const { return buffer_.size() - kHeaderSize; }
  bool is_valid() const { return valid_; }

  void WriteBool(bool value) { WriteInt(value ? 1 : 0); }
  void WriteInt(int value) { WritePOD(value); }
  void WriteLong(long value) { WritePOD(static_cast<int64_t>(value)); }
  void WriteUInt16(uint16_t value) { WritePOD(value); }
  void WriteUInt32(uint32_t value) { WritePOD(value); }
  void WriteInt64(int64_t value) { WritePOD(value); }
  void WriteUInt64(uint64_t value) { WritePOD(value); }
  void WriteFloat(float value) { WritePOD(value); }
  void WriteDouble(double value) { WritePOD(value); }
  void WriteString(std::string_view value);
  void WriteString16(std::u16string_view value);
  // An int length, then the bytes.
  void WriteData(const char* data, size_t length);
  void WriteData(std::span<const uint8_t> data);
  // The bytes alone.
  void WriteBytes(const void* data, size_t length);

  static constexpr size_t kHeaderSize = sizeof(uint32_t);
  static constexpr size_t kAlignment = sizeof(uint32_t);

 private:
  template <typename T>
  void WritePOD(T value) {
    WriteBytes(&value, sizeof(value));
  }
  void UpdateHeader();

  std::string buffer_;
  bool valid_ = true;
};

}  // namespace base

#endif  // BASE_PICKLE_H_
