/*
 * Checks that issues are found by identifier address and by severity, that parameters print as
 * expected and own their bytes, and that per-certificate lists grow on demand. The tests use the
 * public interface only, with DER values built from hex strings.
 */
#include "net/cert/cert_issue_list.h"

#include <string>

#include "gtest/gtest.h"
#include "net/cert/cert_issue_ids.h"
#include "net/cert/test/der_builder.h"

namespace net {
namespace {

using test::AsDer;
using test::HexToBytes;

TEST(CertIssueListTest, FindsIssuesBySeverityAndIdentity) {
  CertIssueList list;
  EXPECT_FALSE(list.ContainsIssue(cert_issues::kValidityFailedNotAfter));
  list.AddWarning(cert_issues::kValidityFailedNotAfter);
  EXPECT_TRUE(list.ContainsIssue(cert_issues::kValidityFailedNotAfter));
  EXPECT_TRUE(list.ContainsSeverity(IssueSeverity::kWarning));
  // A warning must not count as high severity, since path validity depends on that distinction.
  EXPECT_FALSE(list.ContainsSeverity(IssueSeverity::kHigh));
  EXPECT_FALSE(list.ContainsIssue(cert_issues::kValidityFailedNotBefore));

  // Identity, not text: a copy of the same text is another identifier.
  static const char kSameText[] = "Time is after notAfter";
  EXPECT_FALSE(list.ContainsIssue(kSameText));

  list.AddError(cert_issues::kValidityFailedNotBefore);
  EXPECT_TRUE(list.ContainsSeverity(IssueSeverity::kHigh));
  ASSERT_EQ(2u, list.issues().size());
  // The warning was added first, so index 0 is the warning and index 1 the error: recording order,
  // not severity order.
  EXPECT_EQ(cert_issues::kValidityFailedNotAfter, list.issues()[0].identifier);
  EXPECT_EQ(IssueSeverity::kHigh, list.issues()[1].severity);
}

TEST(CertIssueListTest, ParametersPrintTheirValues) {
  // The mixed case input shows that the output is upper case whatever the source text looked like.
  const std::string der1 = HexToBytes("0A0b");
  const std::string der2 = HexToBytes("ff");
  struct Case {
    std::unique_ptr<CertIssueParams> params;
    const char* text;
  } cases[] = {
      {OneDerParam("oid", AsDer(der1)), "oid: 0A0B"},
      {TwoDerParams("oid", AsDer(der1), "params", AsDer(der2)),
       "oid: 0A0B\nparams: FF"},
      {TwoDerParams("oid", AsDer(der1), nullptr, AsDer(der2)), "oid: 0A0B"},
      {TwoDerParams("oid", DerSpan(), "params", DerSpan()), "oid: \nparams: "},
      {OneCountParam("tag", 0x80000002u), "tag: 2147483650"},
      {TwoCountParams("a", 0, "b", UINT64_MAX),
       "a: 0\nb: 18446744073709551615"},
  };
  for (const Case& c : cases) {
    // The table covers the edge cases too: a null second name drops the second value even though
    // bytes were given, empty spans print only their names, and UINT64_MAX prints without
    // wrapping.
    EXPECT_EQ(c.text, c.params->DebugText());
  }
}

TEST(CertIssueListTest, ParametersOutliveTheirSource) {
  std::unique_ptr<CertIssueParams> params;
  {
    // The source string dies at the end of this scope, so the text can be right afterwards only if
    // the parameters copied the bytes.
    const std::string der = HexToBytes("0102");
    params = OneDerParam("value", AsDer(der));
  }
  EXPECT_EQ("value: 0102", params->DebugText());
}

TEST(PathIssueListsTest, GrowsPerCertificateListsOnDemand) {
  PathIssueLists lists;
  // Asking for index 3 is enough to create lists 0 to 3, all empty, so both queries below stay
  // false.
  lists.ForCert(3);
  EXPECT_EQ(4u, lists.per_certificate().size());
  EXPECT_FALSE(lists.ContainsIssue(cert_issues::kChainIsEmpty));
  EXPECT_FALSE(lists.ContainsHighSeverity());

  lists.ForCert(1).AddWarning(cert_issues::kUnconsumedCriticalExtension);
  // Index 1 already exists, so the size stays 4.
  EXPECT_EQ(4u, lists.per_certificate().size());
  EXPECT_TRUE(lists.ContainsIssue(cert_issues::kUnconsumedCriticalExtension));
  EXPECT_FALSE(lists.ContainsHighSeverity());

  lists.ForPath().AddError(cert_issues::kNoValidPolicy);
  EXPECT_TRUE(lists.ContainsIssue(cert_issues::kNoValidPolicy));
  EXPECT_TRUE(lists.ContainsHighSeverity());
  // The warning filed under certificate 1 is still found after the path-wide error was added.
  EXPECT_TRUE(lists.ContainsSeverity(IssueSeverity::kWarning));
}

}  // namespace
}  // namespace net
