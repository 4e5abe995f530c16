// Feeds arbitrary bytes to the pickle reader. Input: one byte N, then N
// operation bytes choosing what to read, then the payload.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/pickle.h"

namespace {

// Keeps the byte reads below from being optimised away.
volatile unsigned g_touched_sink;

void ReadAll(const base::Pickle& pickle, const uint8_t* ops, size_t op_count) {
  base::PickleIterator iter(pickle);
  // Unsigned, so that summing any number of bytes is defined.
  unsigned touched = 0;
  for (size_t i = 0; i < op_count; ++i) {
    bool b;
    int n;
    long l;
    uint16_t u16;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    float f;
    double d;
    std::string s;
    std::string_view piece;
    std::u16string s16;
    const char* data;
    size_t length;
    bool ok = false;
    switch (ops[i] % 15) {
      case 0: ok = iter.ReadBool(&b); break;
      case 1: ok = iter.ReadInt(&n); break;
      case 2: ok = iter.ReadLong(&l); break;
      case 3: ok = iter.ReadUInt16(&u16); break;
      case 4: ok = iter.ReadUInt32(&u32); break;
      case 5: ok = iter.ReadInt64(&i64); break;
      case 6: ok = iter.ReadUInt64(&u64); break;
      case 7: ok = iter.ReadFloat(&f); break;
      case 8: ok = iter.ReadDouble(&d); break;
      case 9: ok = iter.ReadString(&s); break;
      case 10: ok = iter.ReadStringPiece(&piece); break;
      case 11: ok = iter.ReadString16(&s16); break;
      case 12:
        ok = iter.ReadData(&data, &length);
        // Touch every byte handed out, so out-of-bounds shows up.
        for (size_t j = 0; ok && j < length; ++j)
          touched += static_cast<unsigned char>(data[j]);
        break;
      case 13: ok = iter.ReadLength(&length); break;
      case 14: ok = iter.SkipBytes(ops[i] >> 4); break;
    }
    (void)ok;
  }
  (void)iter.ReachedEnd();
  g_touched_sink = touched;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t op_count = data[0];
  if (op_count > size - 1) op_count = size - 1;
  const uint8_t* ops = data + 1;
  const uint8_t* payload = ops + op_count;
  size_t payload_size = size - 1 - op_count;

  // The bytes as a serialised pickle (header checked), and as a payload.
  base::Pickle raw(reinterpret_cast<const char*>(payload), payload_size);
  ReadAll(raw, ops, op_count);
  base::Pickle wrapped;
  wrapped.WriteBytes(payload, payload_size);
  ReadAll(wrapped, ops, op_count);
  return 0;
}
