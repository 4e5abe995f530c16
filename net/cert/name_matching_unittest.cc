/*
 * Checks Name comparison and the search for an email attribute with tables of encoded names. Each
 * comparison row holds two Names' contents and the results expected in exact and in subtree mode,
 * and the loop runs the pair through both. The email table separates whether the name parsed from
 * whether the attribute was found.
 */
#include "net/cert/name_matching.h"

#include <string>

#include "gtest/gtest.h"
#include "net/cert/name_attribute_oids.h"
#include "net/cert/test/der_builder.h"

namespace net {
namespace {

using test::AsDer;

const DerSpan kCn(kOidCommonName);
const DerSpan kO(kOidOrganizationName);
const DerSpan kC(kOidCountryName);

TEST(CompareNamesTest, ExactAndSubtreeMatches) {
  const std::string abc = test::NameValue({{{kC, kDerPrintableString, "US"}},
                                           {{kO, kDerUtf8String, "Org"}},
                                           {{kCn, kDerUtf8String, "Leaf"}}});
  // |a| is the name and |b| the subtree, so swapping them can change the second result. The last
  // two RDNs of a name are no subtree of it, because comparison starts at the first RDN: C=US
  // meets O=Org and fails. " Foo  Bar" and "foo bar " match since both reduce to "foo bar".
  const struct {
    const char* what;
    std::string a;
    std::string b;
    bool exact;
    bool subtree;
  } cases[] = {
      {"same name", abc, abc, true, true},
      {"first two RDNs", abc,
       test::NameValue(
           {{{kC, kDerPrintableString, "US"}}, {{kO, kDerUtf8String, "Org"}}}),
       false, true},
      {"last two RDNs", abc,
       test::NameValue(
           {{{kO, kDerUtf8String, "Org"}}, {{kCn, kDerUtf8String, "Leaf"}}}),
       false, false},
      {"longer subtree", test::NameValue({{{kC, kDerPrintableString, "US"}}}),
       abc, false, false},
      {"empty subtree", abc, "", false, true},
      {"both empty", "", "", true, true},
      {"case and spacing across string types",
       test::NameValue({{{kCn, kDerPrintableString, " Foo  Bar"}}}),
       test::NameValue({{{kCn, kDerUtf8String, "foo bar "}}}), true, true},
      {"multi-valued RDN in another order",
       test::NameValue(
           {{{kCn, kDerUtf8String, "a"}, {kO, kDerUtf8String, "b"}}}),
       test::NameValue(
           {{{kO, kDerUtf8String, "B"}, {kCn, kDerUtf8String, "A"}}}),
       true, true},
      {"different attribute counts",
       test::NameValue(
           {{{kCn, kDerUtf8String, "a"}, {kO, kDerUtf8String, "b"}}}),
       test::NameValue({{{kCn, kDerUtf8String, "a"}}}), false, false},
      {"same value, other type",
       test::NameValue({{{kCn, kDerUtf8String, "a"}}}),
       test::NameValue({{{kO, kDerUtf8String, "a"}}}), false, false},
      {"TeletexString against identical bytes",
       test::NameValue({{{kCn, kDerTeletexString, "Foo"}}}),
       test::NameValue({{{kCn, kDerTeletexString, "Foo"}}}), true, true},
      {"TeletexString against another case",
       test::NameValue({{{kCn, kDerTeletexString, "Foo"}}}),
       test::NameValue({{{kCn, kDerTeletexString, "foo"}}}), false, false},
      {"TeletexString against UTF8String",
       test::NameValue({{{kCn, kDerTeletexString, "foo"}}}),
       test::NameValue({{{kCn, kDerUtf8String, "foo"}}}), false, false},
      {"unnormalizable values with equal bytes",
       test::NameValue({{{kCn, kDerPrintableString, "a&b"}}}),
       test::NameValue({{{kCn, kDerPrintableString, "a&b"}}}), true, true},
      {"element that is not a SET", test::Sequence({}), test::Sequence({}),
       false, false},
  };
  // TeletexString values have no canonical text here, so they match only with the same tag and the
  // same bytes. "a&b" is not a valid PrintableString and falls back to the byte comparison too. An
  // element that is not a SET fails even against itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.exact,
              CompareNames(AsDer(c.a), AsDer(c.b), NameMatchMode::kExact));
    EXPECT_EQ(c.subtree, NameIsWithinSubtree(AsDer(c.a), AsDer(c.b)));
  }
}

TEST(NameHasEmailAttributeTest, FindsEmailAddress) {
  const DerSpan email(kOidEmailAddress);
  // The email row puts the attribute second in the second RDN, so a search that looked only at the
  // first of either would miss it.
  const struct {
    const char* what;
    std::string name;
    bool ok;
    bool found;
  } cases[] = {
      {"empty name", "", true, false},
      {"no email", test::NameValue({{{kCn, kDerUtf8String, "a"}}}), true,
       false},
      {"email in a multi-valued RDN",
       test::NameValue({{{kCn, kDerUtf8String, "a"}},
                        {{kO, kDerUtf8String, "o"},
                         {email, kDerIa5String, "a@example.com"}}}),
       true, true},
      {"not a SET", test::Sequence({}), false, false},
      {"empty SET", test::Set({}), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as the opposite of what is expected, so a call that succeeds without setting it fails
    // the test.
    bool found = !c.found;
    ASSERT_EQ(c.ok, NameHasEmailAttribute(AsDer(c.name), &found));
    // After a parse failure |found| carries no meaning and is not compared.
    if (c.ok) {
      EXPECT_EQ(c.found, found);
    }
  }
}

}  // namespace
}  // namespace net
