/*
 * Parses X.501 names into lists of attributes and converts attribute values to text. ParseNameTlv
 * strips the outer SEQUENCE, ParseNameValue loops over its contents, and ReadRdn decodes one SET
 * at a time. Parsing keeps each value as undecoded bytes together with its tag, and the ToText
 * methods later choose a conversion by that tag. The attributes are views into the input, which
 * must outlive them.
 */
#include "net/cert/distinguished_name.h"

#include <cstdint>

#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversion_utils.h"

namespace net {

bool IsPrintableStringCharacter(uint8_t c) {
  if (base::IsAsciiAlpha(c) || base::IsAsciiDigit(c)) {
    return true;
  }
  switch (c) {
    case ' ':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case '=':
    case '?':
      return true;
    default:
      return false;
  }
}

bool IsDirectoryStringTag(DerTag tag) {
  switch (tag) {
    case kDerUtf8String:
    case kDerPrintableString:
    case kDerIa5String:
    case kDerUniversalString:
    case kDerBmpString:
      return true;
    default:
      return false;
  }
}

namespace {

// Checks every byte before copying, so text is unchanged on failure.
bool PrintableStringToText(DerSpan value, std::string* text) {
  for (uint8_t c : value) {
    if (!IsPrintableStringCharacter(c)) {
      return false;
    }
  }
  *text = value.AsString();
  return true;
}

bool TeletexToText(DerSpan value, std::string* text) {
  std::string result;
  result.reserve(value.size());
  for (uint8_t c : value) {
    // A byte such as E9 becomes U+00E9, which takes two bytes in UTF-8, so the result can outgrow
    // the reserved size.
    base::WriteUnicodeCharacter(c, &result);  // Each byte is Latin-1.
  }
  *text = std::move(result);
  return true;
}

bool Ia5StringToText(DerSpan value, std::string* text) {
  for (uint8_t c : value) {
    if (c >= 0x80) {
      return false;
    }
  }
  *text = value.AsString();
  return true;
}

bool UniversalStringToText(DerSpan value, std::string* text) {
  if (value.size() % 4 != 0) {
    return false;
  }
  std::string result;
  for (size_t i = 0; i < value.size(); i += 4) {
    // Four octets form one big-endian code point: 00 01 F6 00 gives 0x1F600. The octets are
    // widened before shifting so that the top one does not shift into the sign bit of an int.
    const uint32_t code_point = (uint32_t{value[i]} << 24) |
                                (uint32_t{value[i + 1]} << 16) |
                                (uint32_t{value[i + 2]} << 8) | value[i + 3];
    if (!base::IsValidCharacter(code_point)) {
      return false;
    }
    base::WriteUnicodeCharacter(code_point, &result);
  }
  *text = std::move(result);
  return true;
}

bool BmpStringToText(DerSpan value, std::string* text) {
  if (value.size() % 2 != 0) {
    return false;
  }
  std::string result;
  for (size_t i = 0; i < value.size(); i += 2) {
    const uint32_t unit = (uint32_t{value[i]} << 8) | value[i + 1];
    // This range is the UTF-16 surrogates, which do not stand for characters by themselves. Each
    // two-octet unit is converted alone, so pairs are not joined.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      return false;  // Characters beyond the BMP are not accepted.
    }
    base::WriteUnicodeCharacter(unit, &result);
  }
  *text = std::move(result);
  return true;
}

}  // namespace

bool RdnAttribute::ToText(std::string* text) const {
  return ToTextWithMode(PrintableStringMode::kStrict, text);
}

// The mode matters for PrintableString alone: kRaw copies its bytes without the character check.
// Tags that are not listed fail.
bool RdnAttribute::ToTextWithMode(PrintableStringMode mode,
                                  std::string* text) const {
  switch (value_tag) {
    case kDerPrintableString:
      if (mode == PrintableStringMode::kRaw) {
        *text = value.AsString();
        return true;
      }
      return PrintableStringToText(value, text);
    case kDerUtf8String:
      *text = value.AsString();
      return true;
    case kDerTeletexString:
      return TeletexToText(value, text);
    case kDerIa5String:
      return Ia5StringToText(value, text);
    case kDerUniversalString:
      return UniversalStringToText(value, text);
    case kDerBmpString:
      return BmpStringToText(value, text);
    default:
      return false;
  }
}

// Copies the single-byte types and UTF-8 without checking or converting, so a Teletex byte E9
// stays one byte here, whereas ToText makes it two. The two wide types are still converted and can
// still fail.
bool RdnAttribute::ToTextRaw(std::string* text) const {
  switch (value_tag) {
    case kDerUtf8String:
    case kDerPrintableString:
    case kDerTeletexString:
    case kDerIa5String:
      *text = value.AsString();
      return true;
    case kDerUniversalString:
      return UniversalStringToText(value, text);
    case kDerBmpString:
      return BmpStringToText(value, text);
    default:
      return false;
  }
}

bool ReadRdn(DerReader* name_reader, Rdn* attributes) {
  DerReader set_reader;
  if (!name_reader->ReadConstructed(kDerSet, &set_reader)) {
    return false;
  }
  Rdn result;
  while (set_reader.HasMore()) {
    DerReader sequence;
    RdnAttribute attribute;
    // The order of the reads is the order of the fields: the type OID, then one value of any tag.
    // Anything after the value makes the attribute fail.
    if (!set_reader.ReadSequence(&sequence) ||
        !sequence.ReadTag(kDerOid, &attribute.type) ||
        !sequence.ReadTagAndValue(&attribute.value_tag, &attribute.value) ||
        sequence.HasMore()) {
      return false;
    }
    result.push_back(attribute);
  }
  // A SET without attributes is refused, although ParseNameValue accepts a name without any RDNs.
  if (result.empty()) {
    return false;
  }
  *attributes = std::move(result);
  return true;
}

// Takes the contents of the name, without its outer header. One bad RDN fails the whole name and
// leaves the caller's list as it was.
bool ParseNameValue(DerSpan name_value, RdnSequence* rdns) {
  DerReader reader(name_value);
  RdnSequence result;
  while (reader.HasMore()) {
    Rdn rdn;
    if (!ReadRdn(&reader, &rdn)) {
      return false;
    }
    result.push_back(std::move(rdn));
  }
  *rdns = std::move(result);
  return true;
}

bool ParseNameTlv(DerSpan name_tlv, RdnSequence* rdns) {
  DerReader reader(name_tlv);
  DerSpan contents;
  return reader.ReadTag(kDerSequence, &contents) &&
         ParseNameValue(contents, rdns);
}

}  // namespace net
