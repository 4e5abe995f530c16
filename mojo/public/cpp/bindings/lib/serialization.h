// Encoding of mojom values: structs laid out by the packing rules with an
// 8-byte header (size, version), 8-byte relative pointers to out-of-line
// strings, arrays, structs and maps, arrays with an 8-byte header (size,
// count), handles as 4-byte indices into the message's handle list
// (0xFFFFFFFF for none), interfaces as handle + version, unions inline as
// 16 bytes (size, tag, data). Generated code lays out each struct and calls
// Codec<T> for every field; the generated validator runs before any
// decoding, so decoding may trust offsets.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_SERIALIZATION_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_SERIALIZATION_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/pending_remote.h"
#include "mojo/public/cpp/bindings/struct_ptr.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace mojo::internal {

inline constexpr uint32_t kInvalidHandleIndex = 0xFFFFFFFF;
inline constexpr uint32_t kUnionSize = 16;
inline constexpr int kMaxNestingDepth = 200;

// Bytes an array of |count| elements of |bits| bits takes, header included.
inline constexpr uint64_t ArrayBytes(uint32_t count, uint32_t bits) {
  return 8 + (uint64_t{count} * bits + 7) / 8;
}

class SerializationContext {
 public:
  std::vector<uint8_t>& buffer() { return buffer_; }
  std::vector<core::EndpointPtr>& handles() { return handles_; }

  // Reserves |bytes| (rounded up to 8), zeroed; returns the offset.
  size_t Allocate(size_t bytes) {
    size_t offset = buffer_.size();
    buffer_.resize(offset + ((bytes + 7) & ~size_t{7}), 0);
    return offset;
  }
  template <typename T>
  void Put(size_t offset, T value) {
    memcpy(buffer_.data() + offset, &value, sizeof(T));
  }
  void PutPointer(size_t field, size_t target) {
    Put<uint64_t>(field, target - field);
  }
  void PutStructHeader(size_t offset, uint32_t size, uint32_t version) {
    Put<uint32_t>(offset, size);
    Put<uint32_t>(offset + 4, version);
  }
  // Reserves an array of |count| elements of |bits| bits and writes its
  // header; returns the array's offset.
  size_t AllocateArray(uint32_t count, uint32_t bits) {
    uint64_t bytes = ArrayBytes(count, bits);
    size_t array = Allocate(bytes);
    Put<uint32_t>(array, static_cast<uint32_t>(bytes));
    Put<uint32_t>(array + 4, count);
    return array;
  }
  // Appends an array of |count| plain elements of |bits| bits (a multiple
  // of 8) copied from |data|, with its header, and returns its offset. The
  // payload is copied in once rather than zeroed first and then
  // overwritten, which matters for large strings and byte arrays.
  size_t AppendArray(uint32_t count, uint32_t bits, const void* data) {
    const size_t payload = static_cast<size_t>(count) * (bits / 8);
    const size_t array = buffer_.size();
    const size_t end = array + ((8 + payload + 7) & ~size_t{7});
    if (buffer_.capacity() < end) Grow(end);
    uint32_t header[2] = {static_cast<uint32_t>(8 + payload), count};
    const auto* header_bytes = reinterpret_cast<const uint8_t*>(header);
    buffer_.insert(buffer_.end(), header_bytes, header_bytes + 8);
    const auto* bytes = static_cast<const uint8_t*>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + payload);
    buffer_.resize(end, 0);  // Padding.
    return array;
  }
  void SetBit(size_t offset, int bit, bool value) {
    if (value)
      buffer_[offset] |= static_cast<uint8_t>(1u << bit);
  }
  uint32_t AddHandle(ScopedMessagePipeHandle handle) {
    if (!handle.is_valid())
      return kInvalidHandleIndex;
    handles_.push_back(handle.release());
    return static_cast<uint32_t>(handles_.size() - 1);
  }

 private:
  // Makes room for |end| bytes; a large message takes a buffer kept by the
  // pipes for reuse when there is one.
  void Grow(size_t end);

  std::vector<uint8_t> buffer_;
  std::vector<core::EndpointPtr> handles_;
};

class DeserializationContext {
 public:
  DeserializationContext(const uint8_t* data,
                         size_t size,
                         std::vector<core::EndpointPtr>* handles)
      : data_(data), size_(size), handles_(handles) {}

  template <typename T>
  T Get(size_t offset) const {
    T value;
    memcpy(&value, data_ + offset, sizeof(T));
    return value;
  }
  bool GetBit(size_t offset, int bit) const {
    return (data_[offset] >> bit) & 1;
  }
  bool IsNullPointer(size_t field) const { return Get<uint64_t>(field) == 0; }
  size_t Follow(size_t field) const { return field + Get<uint64_t>(field); }
  const uint8_t* data() const { return data_; }
  ScopedMessagePipeHandle TakeHandle(size_t field) {
    uint32_t index = Get<uint32_t>(field);
    if (index == kInvalidHandleIndex || index >= handles_->size() ||
        !(*handles_)[index]) {
      return ScopedMessagePipeHandle();
    }
    return ScopedMessagePipeHandle(std::move((*handles_)[index]));
  }

 private:
  const uint8_t* data_;
  size_t size_;
  std::vector<core::EndpointPtr>* handles_;
};

// Validation parameters of one field, element or map side.
struct FieldParams {
  bool nullable = false;
  uint32_t fixed_size = 0;               // Arrays: required count; 0 = any.
  const FieldParams* element = nullptr;  // Arrays: elements. Maps: keys.
  const FieldParams* value = nullptr;    // Maps: values.
  // Says which value is missing when a required one is null or invalid
  // (generated: "null field <n> in <Struct>", n counted from 1).
  const char* missing = "";
};
inline constexpr FieldParams kNotNull{};
inline constexpr FieldParams kNullable{true};

// Why a message was refused: a fixed code and, where it helps, which value
// (both static texts).
struct ValidationError {
  const char* code = "";
  const char* detail = "";
};

// Checks a message's bytes and handle indices. The first failure is kept.
class ValidationContext {
 public:
  ValidationContext(const uint8_t* data, size_t size, size_t num_handles)
      : data_(data), size_(size), num_handles_(num_handles) {}

  bool ok() const { return error_.code[0] == 0; }
  const char* error() const { return error_.code; }
  const char* detail() const { return error_.detail; }
  const ValidationError& validation_error() const { return error_; }
  bool Fail(const char* code, const char* detail = "") {
    if (ok())
      error_ = {code, detail};
    return false;
  }

  bool InRange(size_t offset, size_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  template <typename T>
  T Get(size_t offset) const {
    T value;
    memcpy(&value, data_ + offset, sizeof(T));
    return value;
  }

  // Objects must be 8-aligned, inside the message and claimed in
  // increasing order without overlap.
  bool Claim(size_t offset, size_t length) {
    if (offset % 8 != 0)
      return Fail("MISALIGNED_OBJECT");
    if (offset < next_unclaimed_ || !InRange(offset, length))
      return Fail("ILLEGAL_MEMORY_RANGE");
    next_unclaimed_ = offset + ((length + 7) & ~size_t{7});
    return true;
  }
  // Handle indices must be valid and claimed in increasing order.
  bool ClaimHandle(uint32_t index) {
    if (index >= num_handles_ || index < next_handle_)
      return Fail("ILLEGAL_HANDLE");
    next_handle_ = index + 1;
    return true;
  }

  // Follows a pointer field: false on failure; |*target| = 0 for null.
  bool Pointer(size_t field, const FieldParams* params, size_t* target) {
    if (!InRange(field, 8))
      return Fail("ILLEGAL_MEMORY_RANGE");
    uint64_t relative = Get<uint64_t>(field);
    if (relative == 0) {
      *target = 0;
      if (!params->nullable)
        return Fail("UNEXPECTED_NULL_POINTER", params->missing);
      return true;
    }
    if (relative >= size_ || field + relative > size_)
      return Fail("ILLEGAL_POINTER");
    *target = field + relative;
    if (*target % 8 != 0)
      return Fail("MISALIGNED_OBJECT");
    return true;
  }

  bool Enter() {
    if (++depth_ > kMaxNestingDepth)
      return Fail("MAX_RECURSION_DEPTH");
    return true;
  }
  void Leave() { --depth_; }

  // Reads and claims a struct header; checks the size against the known
  // (version, size) pairs: exact for a known version, at least the newest
  // size for a newer one.
  bool StructHeader(size_t offset,
                    const std::pair<uint32_t, uint32_t>* versions,
                    size_t num_versions,
                    uint32_t* version_out) {
    if (!InRange(offset, 8))
      return Fail("ILLEGAL_MEMORY_RANGE");
    uint32_t size = Get<uint32_t>(offset);
    uint32_t version = Get<uint32_t>(offset + 4);
    if (size < 8)
      return Fail("UNEXPECTED_STRUCT_HEADER");
    if (!Claim(offset, size))
      return false;
    const auto& newest = versions[num_versions - 1];
    bool size_ok = false;
    if (version > newest.first) {
      size_ok = size >= newest.second;
    } else {
      for (size_t i = 0; i < num_versions; ++i) {
        if (versions[i].first == version)
          size_ok = size == versions[i].second;
      }
    }
    if (!size_ok)
      return Fail("UNEXPECTED_STRUCT_HEADER");
    *version_out = version;
    return true;
  }

  // Checks the 16-byte inline header of a union at |slot|; |*present| is
  // false for a null union (refused unless |params| allow it).
  bool UnionHeader(size_t slot, const FieldParams* params, bool* present) {
    if (!InRange(slot, kUnionSize))
      return Fail("ILLEGAL_MEMORY_RANGE");
    uint32_t size = Get<uint32_t>(slot);
    *present = size != 0;
    if (size == 0)
      return params->nullable || Fail("UNEXPECTED_NULL_UNION", params->missing);
    if (size != kUnionSize)
      return Fail("INVALID_UNION_SIZE");
    return true;
  }

  // Reads and claims an array header for |count| elements of |bits| bits.
  bool ArrayHeader(size_t offset,
                   uint32_t bits,
                   const FieldParams* params,
                   uint32_t* count_out) {
    if (!InRange(offset, 8))
      return Fail("ILLEGAL_MEMORY_RANGE");
    uint32_t size = Get<uint32_t>(offset);
    uint32_t count = Get<uint32_t>(offset + 4);
    if (size < ArrayBytes(count, bits)) return Fail("UNEXPECTED_ARRAY_HEADER");
    if (params->fixed_size && count != params->fixed_size) {
      return Fail("UNEXPECTED_ARRAY_HEADER",
                  "fixed-size array has wrong number of elements");
    }
    if (!Claim(offset, size))
      return false;
    *count_out = count;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t num_handles_;
  size_t next_unclaimed_ = 0;
  uint32_t next_handle_ = 0;
  int depth_ = 0;
  ValidationError error_;
};

// Converts a C++ type to and from its mojom form (for example a time value
// to its one-field struct). Specialized next to such types.
template <typename T>
struct TypeMapping;

template <typename T>
concept Mapped = requires { typename TypeMapping<T>::Mojom; };

template <typename T>
struct IsUnion : std::false_type {};
template <typename T>
  requires requires { T::kIsUnion_; }
struct IsUnion<T> : std::bool_constant<T::kIsUnion_> {};

template <typename T, typename Enable = void>
struct Codec;

// Bits a value takes as an array element; its field slot is the same size
// except for bools (one bit of a shared byte).
template <typename T>
constexpr uint32_t ElementBits() {
  return Codec<T>::kBits;
}

// Scalars and enums: stored in place.
template <typename T>
struct Codec<T, std::enable_if_t<std::is_arithmetic_v<T> &&
                                 !std::is_same_v<T, bool>>> {
  static constexpr uint32_t kBits = sizeof(T) * 8;
  static void Write(T value, SerializationContext* ctx, size_t slot) {
    ctx->Put<T>(slot, value);
  }
  static bool Read(DeserializationContext* ctx, size_t slot, T* out) {
    *out = ctx->Get<T>(slot);
    return true;
  }
  static bool Validate(ValidationContext*, size_t, const FieldParams*) {
    return true;
  }
};

// Bools take one bit; arrays and structs pack them eight to a byte.
template <>
struct Codec<bool> {
  static constexpr uint32_t kBits = 1;
  static void Write(bool value, SerializationContext* ctx, size_t slot) {
    ctx->SetBit(slot, 0, value);
  }
  static bool Read(DeserializationContext* ctx, size_t slot, bool* out) {
    *out = ctx->GetBit(slot, 0);
    return true;
  }
  static bool Validate(ValidationContext*, size_t, const FieldParams*) {
    return true;
  }
};

template <typename T>
struct Codec<T, std::enable_if_t<std::is_enum_v<T>>> {
  static constexpr uint32_t kBits = 32;
  static void Write(T value, SerializationContext* ctx, size_t slot) {
    ctx->Put<int32_t>(slot, static_cast<int32_t>(value));
  }
  static bool Read(DeserializationContext* ctx, size_t slot, T* out) {
    *out = static_cast<T>(ctx->Get<int32_t>(slot));
    return true;
  }
  static bool Validate(ValidationContext* ctx, size_t slot,
                       const FieldParams*) {
    if (!IsKnownEnumValue(static_cast<T>(ctx->Get<int32_t>(slot))))
      return ctx->Fail("UNKNOWN_ENUM_VALUE");
    return true;
  }
};

// Handles and interfaces.
template <>
struct Codec<ScopedMessagePipeHandle> {
  static constexpr uint32_t kBits = 32;
  static void Write(ScopedMessagePipeHandle& handle, SerializationContext* ctx,
                    size_t slot) {
    ctx->Put<uint32_t>(slot, ctx->AddHandle(std::move(handle)));
  }
  static bool Read(DeserializationContext* ctx, size_t slot,
                   ScopedMessagePipeHandle* out) {
    *out = ctx->TakeHandle(slot);
    return true;
  }
  static bool Validate(ValidationContext* ctx, size_t slot,
                       const FieldParams* params) {
    uint32_t index = ctx->Get<uint32_t>(slot);
    if (index == kInvalidHandleIndex) {
      return params->nullable
                 ? true
                 : ctx->Fail("UNEXPECTED_INVALID_HANDLE", params->missing);
    }
    return ctx->ClaimHandle(index);
  }
};

template <typename I>
struct Codec<PendingReceiver<I>> {
  static constexpr uint32_t kBits = 32;
  static void Write(PendingReceiver<I>& receiver, SerializationContext* ctx,
                    size_t slot) {
    ctx->Put<uint32_t>(slot, ctx->AddHandle(receiver.PassPipe()));
  }
  static bool Read(DeserializationContext* ctx, size_t slot,
                   PendingReceiver<I>* out) {
    *out = PendingReceiver<I>(ctx->TakeHandle(slot));
    return true;
  }
  static bool Validate(ValidationContext* ctx, size_t slot,
                       const FieldParams* params) {
    return Codec<ScopedMessagePipeHandle>::Validate(ctx, slot, params);
  }
};

template <typename I>
struct Codec<PendingRemote<I>> {
  static constexpr uint32_t kBits = 64;
  static void Write(PendingRemote<I>& remote, SerializationContext* ctx,
                    size_t slot) {
    uint32_t version = remote.version();
    ctx->Put<uint32_t>(slot, ctx->AddHandle(remote.PassPipe()));
    ctx->Put<uint32_t>(slot + 4, version);
  }
  static bool Read(DeserializationContext* ctx, size_t slot,
                   PendingRemote<I>* out) {
    ScopedMessagePipeHandle pipe = ctx->TakeHandle(slot);
    *out = PendingRemote<I>(std::move(pipe), ctx->Get<uint32_t>(slot + 4));
    return true;
  }
  static bool Validate(ValidationContext* ctx, size_t slot,
                       const FieldParams* params) {
    return Codec<ScopedMessagePipeHandle>::Validate(ctx, slot, params);
  }
};

// Out-of-line objects behind a pointer slot.
template <typename T>
struct PointerCodec {
  static constexpr uint32_t kBits = 64;
  static bool Validate(ValidationContext* ctx, size_t slot,
                       const FieldParams* params) {
    size_t target;
    if (!ctx->Pointer(slot, params, &target))
      return false;
    if (target == 0)
      return true;
    if (!ctx->Enter())
      return false;
    bool ok = Codec<T>::ValidateObject(ctx, target, params);
    ctx->Leave();
    return ok;
  }
};

template <>
struct Codec<std::string> : PointerCodec<std::string> {
  static void Write(const std::string& value, SerializationContext* ctx,
                    size_t slot) {
    size_t array = ctx->AppendArray(static_cast<uint32_t>(value.size()), 8,
                                    value.data());
    ctx->PutPointer(slot, array);
  }
  static bool Read(DeserializationContext* ctx, size_t slot,
                   std::string* out) {
    size_t array = ctx->Follow(slot);
    uint32_t count = ctx->Get<uint32_t>(array + 4);
    out->assign(reinterpret_cast<const char*>(ctx->data() + array + 8), count);
    return true;
  }
  static bool ValidateObject(ValidationContext* ctx, size_t array,
                             const FieldParams* params) {
    uint32_t count;
    return ctx->ArrayHeader(array, 8, params, &count);
  }
};

// Writes element |index| of type T into the array at |array| (header
// already written).
template <typename T, typename V>
void WriteArrayElement(V&& value, uint32_t index, SerializationContext* ctx,
                       size_t array) {
  if constexpr (std::is_same_v<T, bool>)
    ctx->SetBit(array + 8 + index / 8, index % 8, value);
  else
    Codec<T>::Write(value, ctx, array + 8 + index * (ElementBits<T>() / 8));
}

// Elements stored as they are in memory: written and read with one copy.
template <typename T, typename R>
inline constexpr bool kIsPlainArray =
    std::is_arithmetic_v<T> && !std::is_same_v<T, bool> &&
    std::is_same_v<std::remove_cvref_t<R>, std::vector<T>>;

// Writes the |count| elements of |values| (a vector or another sized range
// of T) into the array at |array|.
template <typename T, typename R>
void WriteArrayElements(R&& values, uint32_t count, SerializationContext* ctx,
                        size_t array) {
  uint32_t index = 0;
  for (auto&& value : values)
    WriteArrayElement<T>(value, index++, ctx, array);
}

template <typename T>
struct Codec<std::vector<T>> : PointerCodec<std::vector<T>> {
  static constexpr uint32_t kElementBits = ElementBits<T>();

  template <typename V>
  static void Write(V&& values, SerializationContext* ctx, size_t slot) {
    uint32_t count = static_cast<uint32_t>(values.size());
    size_t array;
    if constexpr (kIsPlainArray<T, V>) {
      array = ctx->AppendArray(count, kElementBits, values.data());
    } else {
      array = ctx->AllocateArray(count, kElementBits);
      WriteArrayElements<T>(values, count, ctx, array);
    }
    ctx->PutPointer(slot, array);
  }
  static bool Read(DeserializationContext* ctx, size_t slot,
                   std::vector<T>* out) {
    size_t array = ctx->Follow(slot);
    uint32_t count = ctx->Get<uint32_t>(array + 4);
    out->clear();
    if constexpr (std::is_arithmetic_v<T> && sizeof(T) == 1 &&
                  !std::is_same_v<T, bool>) {
      // Bytes are copied in once, without zeroing them first.
      const auto* bytes = reinterpret_cast<const T*>(ctx->data() + array + 8);
      out->assign(bytes, bytes + count);
      return true;
    }
    out->resize(count);
    if constexpr (std::is_same_v<T, bool>) {
      for (uint32_t i = 0; i < count; ++i)
        (*out)[i] = ctx->GetBit(array + 8 + i / 8, i % 8);
    } else if constexpr (std::is_arithmetic_v<T>) {
      if (count)
        memcpy(out->data(), ctx->data() + array + 8, count * sizeof(T));
    } else {
      size_t element = array + 8;
      for (uint32_t i = 0; i < count; ++i) {
        if (!Codec<T>::Read(ctx, element, &(*out)[i]))
          return false;
        element += kElementBits / 8;
      }
    }
    return true;
  }
  static bool ValidateObject(ValidationContext* ctx, size_t array,
                             const FieldParams* params) {
    uint32_t count;
    if (!ctx->ArrayHeader(array, kElementBits, params, &count))
      return false;
    if constexpr (!std::is_arithmetic_v<T>) {
      const FieldParams* element_params =
          params->element ? params->element : &kNotNull;
      size_t element = array + 8;
      for (uint32_t i = 0; i < count; ++i) {
        if (!Codec<T>::Validate(ctx, element, element_params))
          return false;
        element += kElementBits / 8;
      }
    }
    return true;
  }
};

template <typename T>
  requires std::is_enum_v<T>
struct Codec<std::vector<T>> : PointerCodec<std::vector<T>> {
  static constexpr uint32_t kElementBits = 32;
  static void Write(const std::vector<T>& values, SerializationContext* ctx,
                    size_t slot) {
    std::vector<int32_t> raw;
    raw.reserve(values.size());
    for (T value : values)
      raw.push_back(static_cast<int32_t>(value));
    Codec<std::vector<int32_t>>::Write(raw, ctx, slot);
  }
  static bool Read(DeserializationContext* ctx, size_t slot,
                   std::vector<T>* out) {
    std::vector<int32_t> raw;
    Codec<std::vector<int32_t>>::Read(ctx, slot, &raw);
    out->clear();
    for (int32_t value : raw)
      out->push_back(static_cast<T>(value));
    return true;
  }
  static bool ValidateObject(ValidationContext* ctx, size_t array,
                             const FieldParams* params) {
    uint32_t count;
    if (!ctx->ArrayHeader(array, 32, params, &count))
      return false;
    for (uint32_t i = 0; i < count; ++i) {
      if (!Codec<T>::Validate(ctx, array + 8 + 4 * i, nullptr))
        return false;
    }
    return true;
  }
};

// Maps: a 24-byte struct with pointers to a key array and a value array of
// equal length.
template <typename K, typename V>
struct Codec<std::map<K, V>> : PointerCodec<std::map<K, V>> {
  template <typename M>
  static void Write(M&& values, SerializationContext* ctx, size_t slot) {
    size_t map = ctx->Allocate(24);
    ctx->PutStructHeader(map, 24, 0);
    ctx->PutPointer(slot, map);
    std::vector<K> keys;
    keys.reserve(values.size());
    for (auto& entry : values)
      keys.push_back(entry.first);
    Codec<std::vector<K>>::Write(keys, ctx, map + 8);
    uint32_t count = static_cast<uint32_t>(values.size());
    size_t array = ctx->AllocateArray(count, ElementBits<V>());
    uint32_t index = 0;
    for (auto& entry : values)
      WriteArrayElement<V>(entry.second, index++, ctx, array);
    ctx->PutPointer(map + 16, array);
  }
  static bool Read(DeserializationContext* ctx, size_t slot,
                   std::map<K, V>* out) {
    size_t map = ctx->Follow(slot);
    std::vector<K> keys;
    std::vector<V> values;
    if (!Codec<std::vector<K>>::Read(ctx, map + 8, &keys) ||
        !Codec<std::vector<V>>::Read(ctx, map + 16, &values)) {
      return false;
    }
    out->clear();
    for (size_t i = 0; i < keys.size(); ++i)
      out->emplace(std::move(keys[i]), std::move(values[i]));
    return true;
  }
  static bool ValidateObject(ValidationContext* ctx, size_t map,
                             const FieldParams* params) {
    static constexpr std::pair<uint32_t, uint32_t> kVersions[] = {{0, 24}};
    uint32_t version;
    if (!ctx->StructHeader(map, kVersions, 1, &version))
      return false;
    FieldParams keys{false, 0, params->element, nullptr};
    FieldParams values{false, 0, params->value, nullptr};
    if (!Codec<std::vector<K>>::Validate(ctx, map + 8, &keys) ||
        !Codec<std::vector<V>>::Validate(ctx, map + 16, &values)) {
      return false;
    }
    size_t key_array = ctx->Get<uint64_t>(map + 8) + map + 8;
    size_t value_array = ctx->Get<uint64_t>(map + 16) + map + 16;
    if (ctx->Get<uint32_t>(key_array + 4) !=
        ctx->Get<uint32_t>(value_array + 4)) {
      return ctx->Fail("DIFFERENT_SIZED_ARRAYS_IN_MAP");
    }
    return true;
  }
};

// Generated structs (behind a pointer) and unions (inline, 16 bytes).
template <typename S>
struct Codec<StructPtr<S>, std::enable_if_t<!IsUnion<S>::value>>
    : PointerCodec<StructPtr<S>> {
  static void Write(const StructPtr<S>& value, SerializationContext* ctx,
                    size_t slot) {
    if (value)
      ctx->PutPointer(slot, S::Serialize_(value.get(), ctx));
  }
  static bool Read(DeserializationContext* ctx, size_t slot,
                   StructPtr<S>* out) {
    if (ctx->IsNullPointer(slot)) {
      *out = nullptr;
      return true;
    }
    *out = StructPtr<S>(std::in_place);
    return S::Deserialize_(ctx, ctx->Follow(slot), out->get());
  }
  static bool ValidateObject(ValidationContext* ctx, size_t offset,
                             const FieldParams*) {
    return S::Validate_(ctx, offset);
  }
};

template <typename U>
struct Codec<StructPtr<U>, std::enable_if_t<IsUnion<U>::value>> {
  static constexpr uint32_t kBits = 128;
  static void Write(const StructPtr<U>& value, SerializationContext* ctx,
                    size_t slot) {
    if (value)
      U::Serialize_(value.get(), ctx, slot);
  }
  static bool Read(DeserializationContext* ctx, size_t slot,
                   StructPtr<U>* out) {
    if (ctx->Get<uint32_t>(slot) == 0) {
      *out = nullptr;
      return true;
    }
    *out = StructPtr<U>(std::in_place);
    return U::Deserialize_(ctx, slot, out->get());
  }
  static bool Validate(ValidationContext* ctx, size_t slot,
                       const FieldParams* params) {
    bool present;
    if (!ctx->UnionHeader(slot, params, &present) || !present)
      return ctx->ok();
    if (!ctx->Enter())
      return false;
    bool ok = U::Validate_(ctx, slot);
    ctx->Leave();
    return ok;
  }
};

// A union inside a union's data goes out of line behind a pointer.
template <typename U>
struct UnionPointerCodec {
  static void Write(const StructPtr<U>& value, SerializationContext* ctx,
                    size_t slot) {
    if (!value)
      return;
    size_t target = ctx->Allocate(kUnionSize);
    U::Serialize_(value.get(), ctx, target);
    ctx->PutPointer(slot, target);
  }
  static bool Read(DeserializationContext* ctx, size_t slot,
                   StructPtr<U>* out) {
    if (ctx->IsNullPointer(slot)) {
      *out = nullptr;
      return true;
    }
    return Codec<StructPtr<U>>::Read(ctx, ctx->Follow(slot), out);
  }
  static bool Validate(ValidationContext* ctx, size_t slot,
                       const FieldParams* params) {
    size_t target;
    if (!ctx->Pointer(slot, params, &target))
      return false;
    if (target == 0)
      return true;
    if (!ctx->Claim(target, kUnionSize))
      return false;
    FieldParams not_null{false};
    return Codec<StructPtr<U>>::Validate(ctx, target, &not_null);
  }
};

// Nullable forms of pointer and union values.
template <typename T>
struct Codec<std::optional<T>> {
  static constexpr uint32_t kBits = Codec<T>::kBits;
  template <typename O>
  static void Write(O&& value, SerializationContext* ctx, size_t slot) {
    if (value)
      Codec<T>::Write(*value, ctx, slot);
  }
  static bool Read(DeserializationContext* ctx, size_t slot,
                   std::optional<T>* out) {
    bool is_null = kBits == 128 ? ctx->Get<uint32_t>(slot) == 0
                                : ctx->IsNullPointer(slot);
    if (is_null) {
      out->reset();
      return true;
    }
    out->emplace();
    return Codec<T>::Read(ctx, slot, &**out);
  }
  static bool Validate(ValidationContext* ctx, size_t slot,
                       const FieldParams* params) {
    return Codec<T>::Validate(ctx, slot, params);
  }
};

// C++ types with a mojom form of their own.
template <typename T>
  requires Mapped<T>
struct Codec<T> {
  using Mojom = typename TypeMapping<T>::Mojom;
  using Inner = Codec<StructPtr<Mojom>>;
  static constexpr uint32_t kBits = Inner::kBits;
  static void Write(const T& value, SerializationContext* ctx, size_t slot) {
    Inner::Write(TypeMapping<T>::ToMojom(value), ctx, slot);
  }
  static bool Read(DeserializationContext* ctx, size_t slot, T* out) {
    StructPtr<Mojom> mojom;
    if (!Inner::Read(ctx, slot, &mojom) || !mojom)
      return false;
    return TypeMapping<T>::FromMojom(std::move(*mojom), out);
  }
  static bool Validate(ValidationContext* ctx, size_t slot,
                       const FieldParams* params) {
    return Inner::Validate(ctx, slot, params);
  }
};

// Entry points used by generated code.
template <typename V>
void WriteField(V&& value, SerializationContext* ctx, size_t slot) {
  Codec<std::remove_cvref_t<V>>::Write(value, ctx, slot);
}
template <typename T>
bool ReadField(DeserializationContext* ctx, size_t slot, T* out) {
  return Codec<T>::Read(ctx, slot, out);
}
template <typename T>
bool ValidateField(ValidationContext* ctx, size_t slot,
                   const FieldParams* params) {
  return Codec<T>::Validate(ctx, slot, params);
}

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_SERIALIZATION_H_
