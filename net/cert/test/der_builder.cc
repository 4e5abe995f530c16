/*
 * Builds DER byte strings from the inside out: inner values are encoded first, and their bytes
 * become the contents of the next element. Apart from Integer, the element encoders go through
 * Tlv, which lets the library write tag and length and passes the buffer to Finish for copying and
 * freeing. Contents are not checked against the tag, and a failing library call is fatal through
 * CHECK.
 */
#include "net/cert/test/der_builder.h"

#include <openssl/bytestring.h>
#include <openssl/mem.h>

#include <cstdio>

#include "base/check.h"
#include "base/strings/string_number_conversions.h"
#include "net/cert/name_attribute_oids.h"

namespace net::test {
namespace {

// CBB_finish also fills in the lengths of child elements still open, so callers need no flush of
// their own. The buffer it returns must be freed here.
std::string Finish(CBB* cbb) {
  uint8_t* data = nullptr;
  size_t size = 0;
  CHECK(CBB_finish(cbb, &data, &size));
  std::string result(reinterpret_cast<const char*>(data), size);
  OPENSSL_free(data);
  return result;
}

std::string TimeText(const DerTime& time, bool four_digit_year) {
  char text[32];
  if (four_digit_year) {
    std::snprintf(text, sizeof(text), "%04u%02u%02u%02u%02u%02uZ", time.year,
                  time.month, time.day, time.hours, time.minutes, time.seconds);
  } else {
    // Only the last two digits of the year survive: 2030 becomes 30.
    std::snprintf(text, sizeof(text), "%02u%02u%02u%02u%02u%02uZ",
                  time.year % 100u, time.month, time.day, time.hours,
                  time.minutes, time.seconds);
  }
  return text;
}

}  // namespace

std::string HexToBytes(std::string_view hex) {
  std::string digits(hex);
  std::erase(digits, ' ');
  std::string result;
  // Empty text gives empty bytes without reaching the decoder.
  if (!digits.empty()) {
    CHECK(base::HexStringToString(digits, &result)) << "bad hex in test data";
  }
  return result;
}

std::string Tlv(DerTag tag, std::string_view contents) {
  bssl::ScopedCBB cbb;
  CBB child;
  // A starting capacity with room for the header, not a limit; the buffer grows when needed.
  CHECK(CBB_init(cbb.get(), contents.size() + 8));
  CHECK(CBB_add_asn1(cbb.get(), &child, tag));
  CHECK(CBB_add_bytes(&child, reinterpret_cast<const uint8_t*>(contents.data()),
                      contents.size()));
  return Finish(cbb.get());
}

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string result;
  for (std::string_view part : parts) {
    result.append(part);
  }
  return result;
}

std::string Sequence(std::initializer_list<std::string_view> elements) {
  return Tlv(kDerSequence, Concat(elements));
}

std::string Set(std::initializer_list<std::string_view> elements) {
  return Tlv(kDerSet, Concat(elements));
}

std::string Oid(DerSpan contents) {
  return Tlv(kDerOid, contents.AsStringView());
}

std::string Integer(uint64_t value) {
  bssl::ScopedCBB cbb;
  CHECK(CBB_init(cbb.get(), 16));
  // The shortest form is written, with a leading zero octet when the top bit would be set: 128
  // becomes 02 02 00 80.
  CHECK(CBB_add_asn1_uint64(cbb.get(), value));
  return Finish(cbb.get());
}

std::string Boolean(bool value) {
  // The explicit length keeps the zero octet, which would otherwise be taken for the end of the
  // literal.
  return Tlv(kDerBoolean, value ? "\xFF" : std::string_view("\x00", 1));
}

std::string Null() { return Tlv(kDerNull, ""); }

std::string OctetString(std::string_view contents) {
  return Tlv(kDerOctetString, contents);
}

std::string BitString(std::string_view data) {
  return Tlv(kDerBitString, std::string(1, '\0') + std::string(data));
}

std::string UtcTime(const DerTime& time) {
  return Tlv(kDerUtcTime, TimeText(time, false));
}

std::string GeneralizedTime(const DerTime& time) {
  return Tlv(kDerGeneralizedTime, TimeText(time, true));
}

std::string NameValue(const std::vector<NameRdn>& rdns) {
  std::string result;
  for (const NameRdn& rdn : rdns) {
    std::string attributes;
    for (const NameAttribute& attribute : rdn) {
      // The encoded temporaries last until the end of this statement, and Sequence has copied them
      // by then.
      attributes += Sequence(
          {Oid(attribute.type), Tlv(attribute.value_tag, attribute.value)});
    }
    result += Tlv(kDerSet, attributes);
  }
  return result;
}

std::string Name(const std::vector<NameRdn>& rdns) {
  return Tlv(kDerSequence, NameValue(rdns));
}

std::string CommonNameName(std::string_view common_name, DerTag value_tag) {
  return Name(
      {{{DerSpan(kOidCommonName), value_tag, std::string(common_name)}}});
}

}  // namespace net::test
