/*
 * Checks the conversion of attribute values to UTF-8 text and the parsing of whole Names. One
 * table of tags and value bytes goes through ToText, ToTextWithMode and ToTextRaw, which differ in
 * how much they refuse. The parsing tests build DER with the test helpers and read it both as a
 * complete element and as bare contents. Parsed attributes hold spans, so the encoded string must
 * stay alive while they are read.
 */
#include "net/cert/distinguished_name.h"

#include <string>

#include "gtest/gtest.h"
#include "net/cert/name_attribute_oids.h"
#include "net/cert/test/der_builder.h"

namespace net {
namespace {

using test::AsDer;
using test::HexToBytes;

constexpr bool kFails = false;
constexpr bool kConverts = true;

// One value and what each of the three conversions must make of it. The expected texts are hex of
// the UTF-8 output, and each is compared only where its conversion is expected to succeed, so
// failing rows leave them empty.
struct TextCase {
  DerTag tag;
  const char* value_hex;
  bool strict_ok;
  const char* strict_text_hex;
  bool raw_mode_ok;  // ToTextWithMode(kRaw).
  bool raw_ok;       // ToTextRaw.
  const char* raw_text_hex;
};

// The raw form still decodes the wide types: BMPString 00E9 becomes C3 A9 in both forms, while
// TeletexString E9 becomes C3 A9 only in the strict one.
TEST(RdnAttributeTest, ConvertsValuesToText) {
  const TextCase cases[] = {
      // PrintableString: the asterisk is accepted, the ampersand only raw.
      {kDerPrintableString, "412A42", kConverts, "412A42", kConverts, kConverts,
       "412A42"},
      {kDerPrintableString, "412642", kFails, "", kConverts, kConverts,
       "412642"},
      {kDerPrintableString, "20272829 2B2C2D2E2F3A3D3F", kConverts,
       "20272829 2B2C2D2E2F3A3D3F", kConverts, kConverts,
       "20272829 2B2C2D2E2F3A3D3F"},
      // UTF8String is copied without validation.
      {kDerUtf8String, "C3A9FF", kConverts, "C3A9FF", kConverts, kConverts,
       "C3A9FF"},
      // TeletexString is Latin-1; the raw form copies it.
      {kDerTeletexString, "41E9", kConverts, "41C3A9", kConverts, kConverts,
       "41E9"},
      {kDerIa5String, "41407E", kConverts, "41407E", kConverts, kConverts,
       "41407E"},
      {kDerIa5String, "4180", kFails, "", kFails, kConverts, "4180"},
      // UniversalString: big-endian code points.
      {kDerUniversalString, "0001F600", kConverts, "F09F9880", kConverts,
       kConverts, "F09F9880"},
      {kDerUniversalString, "0000FFFE", kFails, "", kFails, kFails, ""},
      {kDerUniversalString, "0001FFFF", kFails, "", kFails, kFails, ""},
      {kDerUniversalString, "0000FDD0", kFails, "", kFails, kFails, ""},
      {kDerUniversalString, "0000D800", kFails, "", kFails, kFails, ""},
      {kDerUniversalString, "00110000", kFails, "", kFails, kFails, ""},
      {kDerUniversalString, "000041", kFails, "", kFails, kFails, ""},
      // BMPString: UTF-16 units without surrogates.
      {kDerBmpString, "004100E9", kConverts, "41C3A9", kConverts, kConverts,
       "41C3A9"},
      {kDerBmpString, "D83DDE00", kFails, "", kFails, kFails, ""},
      {kDerBmpString, "0041 00", kFails, "", kFails, kFails, ""},
      // Other types never convert.
      {kDerOctetString, "41", kFails, "", kFails, kFails, ""},
      {kDerInteger, "01", kFails, "", kFails, kFails, ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tag << " " << c.value_hex);
    // The attribute only points at these bytes, so they need a named variable that lives through
    // all three conversions.
    const std::string value = HexToBytes(c.value_hex);
    RdnAttribute attribute;
    attribute.type = DerSpan(kOidCommonName);
    attribute.value_tag = c.tag;
    attribute.value = AsDer(value);

    std::string text;
    ASSERT_EQ(c.strict_ok, attribute.ToText(&text));
    if (c.strict_ok) {
      EXPECT_EQ(HexToBytes(c.strict_text_hex), text);
    }
    // Only the result is compared for this mode. The same string is passed to all three calls, so
    // the comparison after ToTextRaw also requires that the output replaces earlier text instead
    // of being appended to it.
    EXPECT_EQ(c.raw_mode_ok,
              attribute.ToTextWithMode(PrintableStringMode::kRaw, &text));
    ASSERT_EQ(c.raw_ok, attribute.ToTextRaw(&text));
    if (c.raw_ok) {
      EXPECT_EQ(HexToBytes(c.raw_text_hex), text);
    }
  }
}

// The second RDN has two attributes, which must come back in the order they were given,
// organization before common name.
TEST(ParseNameTest, ReadsRdnsAndAttributesInOrder) {
  const std::string name = test::Name({
      {{DerSpan(kOidCountryName), kDerPrintableString, "US"}},
      {{DerSpan(kOidOrganizationName), kDerUtf8String, "Org"},
       {DerSpan(kOidCommonName), kDerIa5String, "cn"}},
  });
  // ParseNameTlv reads one element and ignores what follows, so the extra text must neither fail
  // the parse nor show up in the result.
  const std::string input = name + "trailing";
  RdnSequence rdns;
  ASSERT_TRUE(ParseNameTlv(AsDer(input), &rdns));
  // The size checks are assertions because the indexing below them would run past the end of a
  // shorter vector.
  ASSERT_EQ(2u, rdns.size());
  ASSERT_EQ(1u, rdns[0].size());
  EXPECT_EQ(DerSpan(kOidCountryName), rdns[0][0].type);
  EXPECT_EQ(kDerPrintableString, rdns[0][0].value_tag);
  EXPECT_EQ("US", rdns[0][0].value.AsStringView());
  ASSERT_EQ(2u, rdns[1].size());
  EXPECT_EQ(DerSpan(kOidOrganizationName), rdns[1][0].type);
  EXPECT_EQ("cn", rdns[1][1].value.AsStringView());
}

// Each case breaks one level of the structure: the RDN's SET, the attribute's SEQUENCE, or the
// type and value inside it.
TEST(ParseNameTest, RefusesMalformedNames) {
  const std::string oid = test::Oid(DerSpan(kOidCommonName));
  const std::string value = test::Tlv(kDerUtf8String, "x");
  const struct {
    const char* what;
    std::string name_value;
  } cases[] = {
      {"RDN is a SEQUENCE", test::Sequence({test::Sequence({oid, value})})},
      {"empty RDN", test::Set({})},
      {"attribute without value", test::Set({test::Sequence({oid})})},
      {"attribute with two values",
       test::Set({test::Sequence({oid, value, value})})},
      {"type is not an OID",
       test::Set({test::Sequence({test::Integer(1), value})})},
      {"attribute is not a SEQUENCE", test::Set({oid})},
      {"value cut short", test::Set({test::Sequence({oid}) + "\x0C"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RdnSequence rdns;
    EXPECT_FALSE(ParseNameValue(AsDer(c.name_value), &rdns));
    // The same contents inside a well-formed SEQUENCE must fail too. The wrapped string is a
    // temporary, which suffices because the spans in the result are not read afterwards.
    EXPECT_FALSE(
        ParseNameTlv(AsDer(test::Tlv(kDerSequence, c.name_value)), &rdns));
  }
  RdnSequence rdns;
  // A Name with no RDNs is valid and gives an empty sequence; an empty RDN, as in the table, is
  // not.
  EXPECT_TRUE(ParseNameValue(DerSpan(), &rdns));
  EXPECT_TRUE(rdns.empty());
  // The outer element must be a SEQUENCE, so an empty SET is refused although empty contents are
  // fine.
  EXPECT_FALSE(ParseNameTlv(AsDer(test::Set({})), &rdns));
}

}  // namespace
}  // namespace net
