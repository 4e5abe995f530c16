// X.501 Names in their RDNSequence form: parsing and the text of attribute
// values.

#ifndef NET_CERT_DISTINGUISHED_NAME_H_
#define NET_CERT_DISTINGUISHED_NAME_H_

#include <cstdint>
#include <string>
#include <vector>

#include "net/cert/der_reader.h"
#include "net/cert/der_span.h"
#include "net/cert/der_tag.h"

namespace net {

// How a PrintableString value is turned into text: kStrict checks its
// character set, kRaw copies it as it is.
enum class PrintableStringMode {
  kStrict = 0,
  kRaw = 1,
};

// One AttributeTypeAndValue; the spans point into the Name's bytes.
struct RdnAttribute {
  DerSpan type;  // Contents of the OBJECT IDENTIFIER.
  DerTag value_tag = 0;
  DerSpan value;  // Contents of the value element.

  // UTF-8 text of a directory string value; false for other tags and for
  // values that break their type's rules.
  bool ToText(std::string* text) const;
  bool ToTextWithMode(PrintableStringMode mode, std::string* text) const;
  // Like ToText, but the 8-bit string types are copied unchecked.
  bool ToTextRaw(std::string* text) const;
};

using Rdn = std::vector<RdnAttribute>;
using RdnSequence = std::vector<Rdn>;

// The PrintableString character set.
bool IsPrintableStringCharacter(uint8_t c);
// The directory string types whose values are compared by canonical text.
bool IsDirectoryStringTag(DerTag tag);

// A Name element (the SEQUENCE); bytes after it are not examined.
bool ParseNameTlv(DerSpan name_tlv, RdnSequence* rdns);
// The contents of a Name SEQUENCE.
bool ParseNameValue(DerSpan name_value, RdnSequence* rdns);
// Reads the next RDN (a SET of at least one attribute) from a reader over a
// Name's contents.
bool ReadRdn(DerReader* name_reader, Rdn* attributes);

}  // namespace net

#endif  // NET_CERT_DISTINGUISHED_NAME_H_
