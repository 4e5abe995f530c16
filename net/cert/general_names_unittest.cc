/*
 * Checks how GeneralName elements are sorted by kind and which issues are recorded when they are
 * refused. The first tests call ParseOneGeneralName on single elements, in the plain address form
 * and in the form with a netmask. The later ones go through GeneralNameSet::FromTlv, where a
 * failure in an element is followed by a general issue from the enclosing list. Failing inputs are
 * also parsed with a null issue list, which must change nothing about the result.
 */
#include "net/cert/general_names.h"

#include <string>

#include "gtest/gtest.h"
#include "net/cert/cert_issue_ids.h"
#include "net/cert/test/der_builder.h"

namespace net {
namespace {

using test::AsDer;
using test::HexToBytes;
using test::Tlv;

// The table has one element for each of the nine kinds, in tag order from [0] to [8].
TEST(ParseOneGeneralNameTest, SortsNamesByKind) {
  const std::string directory = test::CommonNameName("dir");
  const struct {
    std::string element;
    uint32_t kind;
  } cases[] = {
      {Tlv(ContextTagConstructed(0), test::Integer(1)),
       GeneralNameKind::kOtherName},
      {Tlv(ContextTagPrimitive(1), "a@example.com"),
       GeneralNameKind::kRfc822Name},
      {Tlv(ContextTagPrimitive(2), "example.com"), GeneralNameKind::kDnsName},
      {Tlv(ContextTagConstructed(3), test::Null()),
       GeneralNameKind::kX400Address},
      {Tlv(ContextTagConstructed(4), directory),
       GeneralNameKind::kDirectoryName},
      {Tlv(ContextTagConstructed(5), test::Null()),
       GeneralNameKind::kEdiPartyName},
      {Tlv(ContextTagPrimitive(6), "https://example.com/"),
       GeneralNameKind::kUniformResourceIdentifier},
      {Tlv(ContextTagPrimitive(7), HexToBytes("C0000201")),
       GeneralNameKind::kIpAddress},
      {Tlv(ContextTagPrimitive(8), HexToBytes("2A03")),
       GeneralNameKind::kRegisteredId},
  };
  // One set takes all the elements, so the test also shows that adding a name keeps the earlier
  // names and bits.
  GeneralNameSet names;
  uint32_t expected_kinds = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    CertIssueList issues;
    ASSERT_TRUE(ParseOneGeneralName(
        AsDer(c.element), IpAddressForm::kAddressOnly, &names, &issues));
    EXPECT_TRUE(issues.empty());
    expected_kinds |= c.kind;
    // The bits build up from row to row: 0x001 after the otherName, 0x003 after the rfc822Name,
    // 0x007 after the dNSName.
    EXPECT_EQ(expected_kinds, names.present_name_types);
  }
  EXPECT_EQ(GeneralNameKind::kAll, names.present_name_types);
  ASSERT_EQ(1u, names.other_names.size());
  // Only the context tag is stripped, so the INTEGER inside the otherName is kept with its own tag
  // and length.
  EXPECT_EQ(test::Integer(1), names.other_names[0].AsString());
  EXPECT_EQ("a@example.com", names.rfc822_names.at(0));
  EXPECT_EQ("example.com", names.dns_names.at(0));
  EXPECT_EQ(test::Null(), names.x400_addresses.at(0).AsString());
  // The directory name is the contents of the Name SEQUENCE.
  EXPECT_EQ(directory.substr(2), names.directory_names.at(0).AsString());
  EXPECT_EQ("https://example.com/", names.uniform_resource_identifiers.at(0));
  // The four address bytes C0 00 02 01 are 192.0.2.1.
  EXPECT_EQ(IPAddress(192, 0, 2, 1), names.ip_addresses.at(0));
  EXPECT_EQ(HexToBytes("2A03"), names.registered_ids.at(0).AsString());
}

// Cases with an issue fail on a name's content or on an unknown tag; cases with null fail on the
// DER structure. The bytes 8205 are a dNSName tag and a length of 5 with no contents behind them.
TEST(ParseOneGeneralNameTest, RefusesBadNames) {
  const std::string name = test::CommonNameName("dir");
  const struct {
    const char* what;
    std::string element;
    IpAddressForm form;
    CertIssueId issue;  // Null: fails without an issue.
  } cases[] = {
      {"rfc822Name with 0xC3", Tlv(ContextTagPrimitive(1), "\xC3"),
       IpAddressForm::kAddressOnly, cert_issues::kRfc822NameNotAscii},
      {"dNSName with 0xC3", Tlv(ContextTagPrimitive(2), "a\xC3"),
       IpAddressForm::kAddressOnly, cert_issues::kDnsNameNotAscii},
      {"URI with 0xFF", Tlv(ContextTagPrimitive(6), "\xFF"),
       IpAddressForm::kAddressOnly, cert_issues::kUriNotAscii},
      {"5-byte address", Tlv(ContextTagPrimitive(7), HexToBytes("0102030405")),
       IpAddressForm::kAddressOnly, cert_issues::kFailedParsingIp},
      {"4-byte address with mask form",
       Tlv(ContextTagPrimitive(7), HexToBytes("01020304")),
       IpAddressForm::kAddressAndMask, cert_issues::kFailedParsingIp},
      {"non-contiguous mask",
       Tlv(ContextTagPrimitive(7), HexToBytes("C0000200 FF00FF00")),
       IpAddressForm::kAddressAndMask, cert_issues::kFailedParsingIp},
      {"primitive dNSName tag constructed", Tlv(ContextTagConstructed(2), "a"),
       IpAddressForm::kAddressOnly, cert_issues::kUnknownGeneralNameType},
      {"tag [9]", Tlv(ContextTagPrimitive(9), "a"), IpAddressForm::kAddressOnly,
       cert_issues::kUnknownGeneralNameType},
      {"directoryName with trailing bytes",
       Tlv(ContextTagConstructed(4), name + test::Null()),
       IpAddressForm::kAddressOnly, nullptr},
      {"directoryName that is not a SEQUENCE",
       Tlv(ContextTagConstructed(4), test::Set({})),
       IpAddressForm::kAddressOnly, nullptr},
      {"not an element", HexToBytes("8205"), IpAddressForm::kAddressOnly,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh set and issue list per case keep the checks below from seeing what an earlier case
    // left.
    GeneralNameSet names;
    CertIssueList issues;
    EXPECT_FALSE(
        ParseOneGeneralName(AsDer(c.element), c.form, &names, &issues));
    if (c.issue) {
      // Exactly one issue is expected, because the general one is added by the callers of
      // ParseOneGeneralName and not by the function itself.
      ASSERT_EQ(1u, issues.issues().size());
      EXPECT_EQ(c.issue, issues.issues()[0].identifier);
    } else {
      EXPECT_TRUE(issues.empty());
    }
    // A refused name must not leave its kind bit set: constraint checking reads a permitted bit as
    // a restriction on that kind.
    EXPECT_EQ(0u, names.present_name_types);
    EXPECT_FALSE(
        ParseOneGeneralName(AsDer(c.element), c.form, &names, nullptr));
  }
}

// The mask becomes a prefix length: FFFFFF00 gives 24, an all-zero mask gives 0 and an all-ones
// IPv4 mask gives 32. The IPv6 row has 16 address bytes followed by 16 mask bytes.
TEST(ParseOneGeneralNameTest, ReadsAddressRangesInConstraints) {
  const struct {
    const char* hex;
    const char* address;
    unsigned prefix;
  } cases[] = {
      {"C0000200 FFFFFF00", "192.0.2.0", 24},
      {"00000000 00000000", "0.0.0.0", 0},
      {"0A000001 FFFFFFFF", "10.0.0.1", 32},
      {"20010DB8000000000000000000000000 FFFFFFFF000000000000000000000000",
       "2001:db8::", 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    const std::string element = Tlv(ContextTagPrimitive(7), HexToBytes(c.hex));
    GeneralNameSet names;
    ASSERT_TRUE(ParseOneGeneralName(
        AsDer(element), IpAddressForm::kAddressAndMask, &names, nullptr));
    ASSERT_EQ(1u, names.ip_address_ranges.size());
    EXPECT_EQ(c.address, names.ip_address_ranges[0].first.ToString());
    EXPECT_EQ(c.prefix, names.ip_address_ranges[0].second);
    // Ranges and plain addresses live in separate vectors, and the mask form fills only the first.
    EXPECT_TRUE(names.ip_addresses.empty());
  }
}

// Two names of one kind keep their order in that kind's vector and share a single bit.
TEST(GeneralNameSetTest, ParsesTheSequence) {
  const std::string names_der =
      test::Sequence({Tlv(ContextTagPrimitive(2), "a.example"),
                      Tlv(ContextTagPrimitive(2), "b.example"),
                      Tlv(ContextTagPrimitive(7), HexToBytes("7F000001"))});
  CertIssueList issues;
  std::unique_ptr<GeneralNameSet> names =
      GeneralNameSet::FromTlv(AsDer(names_der), &issues);
  ASSERT_TRUE(names);
  EXPECT_TRUE(issues.empty());
  ASSERT_EQ(2u, names->dns_names.size());
  EXPECT_EQ("b.example", names->dns_names[1]);
  EXPECT_EQ(GeneralNameKind::kDnsName | GeneralNameKind::kIpAddress,
            names->present_name_types);
}

// Every row lists the complete issues in the order they are recorded. An unreadable or empty list
// gives one issue; a refused name gives its specific issue, if it has one, and then
// kFailedParsingGeneralName. The bad directoryName has only the general issue, since
// ParseOneGeneralName records nothing for it.
TEST(GeneralNameSetTest, RecordsWhyTheSequenceFails) {
  const std::string dns = Tlv(ContextTagPrimitive(2), "a.example");
  const struct {
    const char* what;
    std::string tlv;
    std::vector<CertIssueId> issues;
  } cases[] = {
      {"not a SEQUENCE",
       test::Set({dns}),
       {cert_issues::kFailedReadingGeneralNames}},
      {"trailing data",
       test::Sequence({dns}) + test::Null(),
       {cert_issues::kGeneralNamesTrailingData}},
      {"empty", test::Sequence({}), {cert_issues::kGeneralNamesEmpty}},
      {"element cut short",
       test::Sequence({dns, HexToBytes("8205")}),
       {cert_issues::kFailedReadingGeneralName}},
      {"non-ASCII dNSName",
       test::Sequence({Tlv(ContextTagPrimitive(2), "\xC3")}),
       {cert_issues::kDnsNameNotAscii, cert_issues::kFailedParsingGeneralName}},
      {"address with a mask",
       test::Sequence(
           {Tlv(ContextTagPrimitive(7), HexToBytes("C0000200FFFFFF00"))}),
       {cert_issues::kFailedParsingIp, cert_issues::kFailedParsingGeneralName}},
      {"bad directoryName",
       test::Sequence({Tlv(ContextTagConstructed(4), test::Null())}),
       {cert_issues::kFailedParsingGeneralName}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CertIssueList issues;
    EXPECT_FALSE(GeneralNameSet::FromTlv(AsDer(c.tlv), &issues));
    // The count is asserted first, so the loop can index both lists and an extra issue also fails
    // the test.
    ASSERT_EQ(c.issues.size(), issues.issues().size());
    for (size_t i = 0; i < c.issues.size(); ++i) {
      EXPECT_EQ(c.issues[i], issues.issues()[i].identifier);
      EXPECT_EQ(IssueSeverity::kHigh, issues.issues()[i].severity);
    }
    // Without a list the functions collect issues in a local one, so the parse must still fail in
    // the same way.
    EXPECT_FALSE(GeneralNameSet::FromTlv(AsDer(c.tlv), nullptr));
  }
}

}  // namespace
}  // namespace net
