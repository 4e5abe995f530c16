// Walks arbitrary bytes as nested DER and decodes every primitive value, so
// that every reader and value decoder meets hostile input.

#include <cstddef>
#include <cstdint>

#include "net/cert/der_reader.h"
#include "net/cert/der_time.h"
#include "net/cert/der_values.h"

namespace {

// Descends through constructed elements and feeds the contents of primitive ones to the value
// decoders, whatever their tag says. Results are mostly ignored, since the aim is to run the code
// on odd input; the entry point then repeats the input through the optional and typed reads.
void Walk(net::DerReader reader, int depth) {
  while (reader.HasMore()) {
    net::DerTag tag = 0;
    net::DerSpan contents;
    if (!reader.ReadTagAndValue(&tag, &contents)) {
      return;
    }
    if (net::TagIsConstructed(tag)) {
      // Bounds the recursion. Contents nested deeper are skipped, while later siblings are still
      // read.
      if (depth < 32) {
        Walk(net::DerReader(contents), depth + 1);
      }
      continue;
    }
    bool flag = false;
    uint64_t wide = 0;
    uint8_t small = 0;
    net::DerBitString bits;
    net::DerTime time;
    net::ParseDerBoolean(contents, &flag);
    net::IsValidDerInteger(contents, &flag);
    net::ParseDerUint64(contents, &wide);
    net::ParseDerUint8(contents, &small);
    if (net::ParseDerBitString(contents, &bits)) {
      // Keeps the bit index within 0 to 63, which may lie past the end of a short string.
      bits.AssertsBit(wide % 64);
    }
    if (net::ParseUtcTimeValue(contents, &time) ||
        net::ParseGeneralizedTimeValue(contents, &time)) {
      base::Time calendar;
      if (net::DerTimeToCalendar(time, &calendar)) {
        net::CalendarToDerTime(calendar, &time);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const net::DerSpan input(data, size);
  Walk(net::DerReader(input), 0);

  // The optional and typed reads on the same input.
  net::DerReader reader(input);
  // If a leading [0] element is present it is consumed, so ReadSequence sees the element after it;
  // otherwise it sees the first.
  net::DerSpan contents;
  bool present = false;
  reader.ReadOptionalTag(net::ContextTagConstructed(0), &contents, &present);
  net::DerReader sequence;
  if (reader.ReadSequence(&sequence)) {
    uint64_t value = 0;
    sequence.ReadUint64(&value);
    net::DerBitString bits;
    sequence.ReadBitString(&bits);
  }
  return 0;
}
