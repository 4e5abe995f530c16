#include "net/cert/name_normalization.h"

#include <string>

#include "gtest/gtest.h"
#include "net/cert/cert_issue_ids.h"
#include "net/cert/name_attribute_oids.h"
#include "net/cert/test/der_builder.h"

namespace net {
namespace {

using test::AsDer;
using test::NameAttribute;

TEST(CanonicalizeDirectoryTextTest, FoldsSpacesAndCase) {
  struct Case {
    DirectoryCharset charset;
    const char* input;
    bool ok;
    const char* output;
  } cases[] = {
      {DirectoryCharset::kAny, "  Foo   BAR  ", true, "foo bar"},
      {DirectoryCharset::kAny, "", true, ""},
      {DirectoryCharset::kAny, "    ", true, ""},
      {DirectoryCharset::kAny, "A\tB", true, "a\tb"},
      {DirectoryCharset::kAny, "\xC3\x89t\xC3\xA9", true, "\xC3\x89t\xC3\xA9"},
      {DirectoryCharset::kIa5, "Mail@Example", true, "mail@example"},
      {DirectoryCharset::kIa5, "caf\xC3\xA9", false, ""},
      {DirectoryCharset::kPrintable, " A'()*+,-./:=? Z ", true,
       "a'()*+,-./:=? z"},
      {DirectoryCharset::kPrintable, "a&b", false, ""},
      {DirectoryCharset::kPrintable, "a@b", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string text = c.input;
    ASSERT_EQ(c.ok, CanonicalizeDirectoryText(c.charset, &text));
    if (c.ok) {
      EXPECT_EQ(c.output, text);
    }
  }
}

TEST(NormalizeAttributeValueTest, RecordsTheValueTagOnFailure) {
  struct Case {
    DerTag tag;
    const char* value;
    CertIssueId issue;  // Null: normalizes.
  } cases[] = {
      {kDerUtf8String, " A  B ", nullptr},
      {kDerPrintableString, "a&b", cert_issues::kFailedNormalizingString},
      {kDerIa5String, "\x80", cert_issues::kFailedNormalizingString},
      {kDerTeletexString, "abc", cert_issues::kFailedNormalizingString},
      {kDerBmpString, "\xD8\x00", cert_issues::kFailedConvertingAttributeValue},
      {kDerOctetString, "abc", cert_issues::kFailedConvertingAttributeValue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RdnAttribute attribute;
    attribute.type = DerSpan(kOidCommonName);
    attribute.value_tag = c.tag;
    attribute.value = DerSpan(std::string_view(c.value));
    std::string text;
    CertIssueList issues;
    ASSERT_EQ(c.issue == nullptr,
              NormalizeAttributeValue(attribute, &text, &issues));
    if (!c.issue) {
      EXPECT_EQ("a b", text);
      EXPECT_TRUE(issues.empty());
      continue;
    }
    ASSERT_EQ(1u, issues.issues().size());
    EXPECT_EQ(c.issue, issues.issues()[0].identifier);
    EXPECT_EQ(IssueSeverity::kHigh, issues.issues()[0].severity);
    EXPECT_EQ("tag: " + std::to_string(c.tag),
              issues.issues()[0].params->DebugText());
    // Without a list the result is the same.
    EXPECT_FALSE(NormalizeAttributeValue(attribute, &text, nullptr));
  }
}

std::string Normalized(const std::vector<test::NameRdn>& rdns) {
  std::string normalized;
  EXPECT_TRUE(
      NormalizeNameValue(AsDer(test::NameValue(rdns)), &normalized, nullptr));
  return normalized;
}

TEST(NormalizeNameValueTest, EquivalentNamesNormalizeAlike) {
  const DerSpan cn(kOidCommonName);
  const DerSpan o(kOidOrganizationName);
  const struct {
    const char* what;
    std::vector<test::NameRdn> a;
    std::vector<test::NameRdn> b;
    bool equal;
  } cases[] = {
      {"case and spaces of a PrintableString",
       {{{cn, kDerPrintableString, "  Foo   BAR "}}},
       {{{cn, kDerPrintableString, "foo bar"}}},
       true},
      {"PrintableString and UTF8String",
       {{{cn, kDerPrintableString, "Example"}}},
       {{{cn, kDerUtf8String, "example"}}},
       true},
      {"BMPString and IA5String",
       {{{cn, kDerBmpString, std::string("\0E\0x", 4)}}},
       {{{cn, kDerIa5String, "ex"}}},
       true},
      {"attribute order inside an RDN",
       {{{cn, kDerUtf8String, "a"}, {o, kDerUtf8String, "b"}}},
       {{{o, kDerUtf8String, "B"}, {cn, kDerUtf8String, "A"}}},
       true},
      {"RDN order matters",
       {{{cn, kDerUtf8String, "a"}}, {{o, kDerUtf8String, "b"}}},
       {{{o, kDerUtf8String, "b"}}, {{cn, kDerUtf8String, "a"}}},
       false},
      {"TeletexString is kept as it is",
       {{{cn, kDerTeletexString, "Foo"}}},
       {{{cn, kDerTeletexString, "foo"}}},
       false},
      {"other value types are kept as they are",
       {{{cn, kDerOctetString, "Foo"}}},
       {{{cn, kDerUtf8String, "foo"}}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.equal, Normalized(c.a) == Normalized(c.b));
  }
}

TEST(NormalizeNameValueTest, RebuildsValuesAsUtf8Strings) {
  const DerSpan cn(kOidCommonName);
  EXPECT_EQ(test::NameValue({{{cn, kDerUtf8String, "foo bar"}}}),
            Normalized({{{cn, kDerPrintableString, " Foo  Bar"}}}));
  EXPECT_EQ(test::NameValue({{{cn, kDerTeletexString, "Foo"}}}),
            Normalized({{{cn, kDerTeletexString, "Foo"}}}));
  EXPECT_EQ("", Normalized({}));
}

TEST(NormalizeNameValueTest, FailsOnBadValuesAndStructure) {
  const DerSpan cn(kOidCommonName);
  std::string normalized;
  CertIssueList issues;
  const std::string bad_value =
      test::NameValue({{{cn, kDerPrintableString, "a&b"}}});
  EXPECT_FALSE(NormalizeNameValue(AsDer(bad_value), &normalized, &issues));
  EXPECT_TRUE(issues.ContainsIssue(cert_issues::kFailedNormalizingString));

  const std::string not_a_set = test::Sequence({});
  EXPECT_FALSE(NormalizeNameValue(AsDer(not_a_set), &normalized, nullptr));
}

}  // namespace
}  // namespace net
