// A cursor that reads consecutive DER elements from a span. A failed read
// leaves the reader where it was.

#ifndef NET_CERT_DER_READER_H_
#define NET_CERT_DER_READER_H_

#include <cstddef>
#include <cstdint>

#include "net/cert/der_span.h"
#include "net/cert/der_tag.h"
#include "net/cert/der_values.h"

namespace net {

class DerReader {
 public:
  DerReader() = default;
  explicit DerReader(DerSpan input) : remaining_(input) {}

  // Decodes the next element's header without consuming it; Advance() then
  // consumes it.
  bool PeekTagAndValue(DerTag* tag, DerSpan* contents);
  // False when nothing was peeked.
  bool Advance();
  bool HasMore() const { return !remaining_.empty(); }

  // The next element whole, header included.
  bool ReadRawTlv(DerSpan* element);
  bool ReadTagAndValue(DerTag* tag, DerSpan* contents);
  // True with |present| false at the end or when the next element carries
  // another tag (it is left in place); false when it does not decode.
  bool ReadOptionalTag(DerTag tag, DerSpan* contents, bool* present);
  // Consumes the next element only when it decodes and carries |tag|.
  bool ReadTag(DerTag tag, DerSpan* contents);
  bool SkipTag(DerTag tag);
  // |tag| must be constructed; |reader| reads the element's contents.
  bool ReadConstructed(DerTag tag, DerReader* reader);
  // The universal constructed tag number |number| (17 for SET).
  bool ReadConstructedUniversal(uint32_t number, DerReader* reader);
  bool ReadSequence(DerReader* reader);
  // An INTEGER of another tag is left in place; one whose value does not
  // decode is consumed and the call fails.
  bool ReadUint8(uint8_t* value);
  bool ReadUint64(uint64_t* value);
  bool ReadBitString(DerBitString* value);

 private:
  // Decodes the header of the next element.
  bool DecodeNext(DerTag* tag, DerSpan* contents, size_t* total_length) const;

  DerSpan remaining_;
  size_t pending_length_ = 0;
};

}  // namespace net

#endif  // NET_CERT_DER_READER_H_
