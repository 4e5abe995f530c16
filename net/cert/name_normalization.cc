/*
 * Rewrites Names so that differences in letter case, spacing and string type disappear.
 * NormalizeNameValue() reads one RDN at a time and encodes its attributes again through a CBB.
 * Directory strings pass through NormalizeAttributeValue(), which converts them to text and has
 * CanonicalizeDirectoryText() fold and check it; other values are copied unchanged.
 */
#include "net/cert/name_normalization.h"

#include <openssl/bytestring.h>
#include <openssl/mem.h>

#include "base/strings/string_util.h"
#include "net/cert/cert_issue_ids.h"
#include "net/cert/der_reader.h"
#include "net/cert/der_tag.h"

namespace net {
namespace {

// The flush writes the child's length and detaches it from |parent|, which must happen before the
// local |child| goes out of scope.
bool AddElement(CBB* parent, DerTag tag, const uint8_t* data, size_t size) {
  CBB child;
  return CBB_add_asn1(parent, &child, tag) &&
         CBB_add_bytes(&child, data, size) && CBB_flush(parent);
}

// Appends the normalized SEQUENCE of one attribute to |set|.
bool AddNormalizedAttribute(CBB* set, const RdnAttribute& attribute,
                            CertIssueList* issues) {
  CBB sequence;
  if (!CBB_add_asn1(set, &sequence, kDerSequence) ||
      !AddElement(&sequence, kDerOid, attribute.type.data(),
                  attribute.type.size())) {
    return false;
  }
  // Text is written as UTF8String whatever its tag was, so a PrintableString "US" and a UTF8String
  // "US" both become the same "us" element.
  if (IsDirectoryStringTag(attribute.value_tag)) {
    std::string text;
    if (!NormalizeAttributeValue(attribute, &text, issues) ||
        !AddElement(&sequence, kDerUtf8String,
                    reinterpret_cast<const uint8_t*>(text.data()),
                    text.size())) {
      return false;
    }
  } else if (!AddElement(&sequence, attribute.value_tag, attribute.value.data(),
                         attribute.value.size())) {
    return false;
  }
  return CBB_flush(set);
}

}  // namespace

// Drops outer spaces, reduces inner runs to one and lowers ASCII letters: " Foo  Bar " becomes
// "foo bar". On failure |text| is left as it was.
bool CanonicalizeDirectoryText(DirectoryCharset charset, std::string* text) {
  std::string result;
  result.reserve(text->size());
  bool pending_space = false;
  for (char c : *text) {
    if (c == ' ') {
      // A space is only remembered here and written before the next character, so trailing ones
      // are never output; leading ones are dropped because |result| is still empty.
      pending_space = !result.empty();
      continue;
    }
    if (pending_space) {
      result.push_back(' ');
      pending_space = false;
    }
    result.push_back(base::ToLowerASCII(c));
  }
  for (char c : result) {
    // Where char is signed, a byte such as 0xE9 would be negative and slip under the 0x80 test.
    const auto byte = static_cast<uint8_t>(c);
    if (charset == DirectoryCharset::kIa5 && byte >= 0x80) {
      return false;
    }
    if (charset == DirectoryCharset::kPrintable &&
        !IsPrintableStringCharacter(byte)) {
      return false;
    }
  }
  *text = std::move(result);
  return true;
}

bool NormalizeAttributeValue(const RdnAttribute& attribute, std::string* text,
                             CertIssueList* issues) {
  CertIssueList local_issues;
  // Gives the code below a list to write to even when the caller passed null.
  CertIssueList* sink = issues ? issues : &local_issues;
  std::string value;
  if (!attribute.ToTextRaw(&value)) {
    sink->AddError(cert_issues::kFailedConvertingAttributeValue,
                   OneCountParam("tag", attribute.value_tag));
    return false;
  }
  DirectoryCharset charset = DirectoryCharset::kAny;
  switch (attribute.value_tag) {
    case kDerUtf8String:
    case kDerUniversalString:
    case kDerBmpString:
      charset = DirectoryCharset::kAny;
      break;
    case kDerPrintableString:
      charset = DirectoryCharset::kPrintable;
      break;
    case kDerIa5String:
      charset = DirectoryCharset::kIa5;
      break;
    default:
      sink->AddError(cert_issues::kFailedNormalizingString,
                     OneCountParam("tag", attribute.value_tag));
      return false;
  }
  if (!CanonicalizeDirectoryText(charset, &value)) {
    sink->AddError(cert_issues::kFailedNormalizingString,
                   OneCountParam("tag", attribute.value_tag));
    return false;
  }
  *text = std::move(value);
  return true;
}

// |normalized| is written only after the whole name has been encoded, so a failure leaves it
// unchanged.
bool NormalizeNameValue(DerSpan name_value, std::string* normalized,
                        CertIssueList* issues) {
  bssl::ScopedCBB output;
  // The size is only a starting capacity; the buffer grows when converted text is longer.
  if (!CBB_init(output.get(), name_value.size())) {
    return false;
  }
  DerReader reader(name_value);
  while (reader.HasMore()) {
    Rdn attributes;
    if (!ReadRdn(&reader, &attributes)) {
      return false;
    }
    CBB set;
    if (!CBB_add_asn1(output.get(), &set, kDerSet)) {
      return false;
    }
    for (const RdnAttribute& attribute : attributes) {
      if (!AddNormalizedAttribute(&set, attribute, issues)) {
        return false;
      }
    }
    // Sorts the attributes into DER SET OF order. This has to follow normalization, since the
    // order depends on the encoded bytes, and it makes the original order of a multi-valued RDN
    // irrelevant.
    if (!CBB_flush_asn1_set_of(&set) || !CBB_flush(output.get())) {
      return false;
    }
  }
  uint8_t* data = nullptr;
  size_t size = 0;
  // Hands the buffer over to this function, which must free it after copying.
  if (!CBB_finish(output.get(), &data, &size)) {
    return false;
  }
  normalized->assign(reinterpret_cast<const char*>(data), size);
  OPENSSL_free(data);
  return true;
}

}  // namespace net
