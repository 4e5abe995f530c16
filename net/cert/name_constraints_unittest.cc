/*
 * Exercises the parsing of nameConstraints values, the matching of one DNS name against one
 * constraint, and the check of a whole certificate's names. Small builders turn strings and hex
 * into GeneralName elements, which Constraints() joins into an extension value and Create() parses
 * into an object that also owns the bytes. Permitted() then acts as the certificate: it parses the
 * given names, runs CheckCertificate() and reduces the recorded issues to a yes or no. The test of
 * the work limit calls CheckCertificate() itself, since it expects a different issue from the one
 * Permitted() accepts.
 */
#include "net/cert/name_constraints.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "net/cert/cert_issue_ids.h"
#include "net/cert/name_attribute_oids.h"
#include "net/cert/test/der_builder.h"

namespace net {
namespace {

using test::AsDer;
using test::HexToBytes;
using test::Tlv;

// dNSName is choice [2] of GeneralName with an implicit tag, so the characters follow the length
// directly. Nothing checks them here, which lets tests pass leading dots and wildcards.
std::string Dns(std::string_view name) {
  return Tlv(ContextTagPrimitive(2), name);
}
// rfc822Name is choice [1]. The tests use a bare host such as "example.com" as a constraint and a
// full mailbox as a certificate name.
std::string Email(std::string_view name) {
  return Tlv(ContextTagPrimitive(1), name);
}
std::string IpRange(std::string_view hex) {
  return Tlv(ContextTagPrimitive(7), HexToBytes(hex));
}
// Encodes exactly as IpRange() does, because both use choice [7]; only the length tells an address
// (4 or 16 bytes) from a range.
std::string Ip(std::string_view hex) {
  return Tlv(ContextTagPrimitive(7), HexToBytes(hex));
}
// Name is itself a CHOICE, so its [4] tag is explicit and wraps the complete Name element,
// SEQUENCE header included. Contents from test::NameValue() must be wrapped in a SEQUENCE before
// they are passed here.
std::string Directory(const std::string& name_tlv) {
  return Tlv(ContextTagConstructed(4), name_tlv);
}

// GeneralSubtrees contents with one subtree per base.
std::string Subtrees(const std::vector<std::string>& bases) {
  std::string result;
  for (const std::string& base : bases) {
    // Each base gets a GeneralSubtree SEQUENCE of its own, with neither minimum nor maximum, since
    // subtrees that carry one are refused.
    result += test::Sequence({base});
  }
  return result;
}

// Leaves out a list that has no entries instead of encoding it as empty, because the parser
// refuses an empty list. The permitted list [0] has to come before the excluded list [1].
std::string Constraints(const std::vector<std::string>& permitted,
                        const std::vector<std::string>& excluded) {
  std::string contents;
  if (!permitted.empty()) {
    contents += Tlv(ContextTagConstructed(0), Subtrees(permitted));
  }
  if (!excluded.empty()) {
    contents += Tlv(ContextTagConstructed(1), Subtrees(excluded));
  }
  return Tlv(kDerSequence, contents);
}

// A constraint set together with the bytes it points into.
class HeldConstraints {
 public:
  HeldConstraints(std::string value, bool critical)
      : value_(std::move(value)),
        set_(NameConstraintSet::Create(AsDer(value_), critical, nullptr)) {}
  // Not movable: the set points into |value_|.
  HeldConstraints(const HeldConstraints&) = delete;
  // Declaring the copy operations also stops the compiler from generating moves. A short string
  // can keep its characters inside the object, so even a move could leave the set pointing at the
  // old place.
  HeldConstraints& operator=(const HeldConstraints&) = delete;

  // False when parsing failed. Test it before using -> or *, which do not check for null.
  explicit operator bool() const { return set_ != nullptr; }
  const NameConstraintSet* operator->() const { return set_.get(); }
  const NameConstraintSet& operator*() const { return *set_; }

 private:
  // Must stay declared before |set_|: members are initialized in declaration order and destroyed
  // in reverse, so the bytes are in place before parsing starts and outlive the set.
  std::string value_;
  std::unique_ptr<NameConstraintSet> set_;
};

HeldConstraints Create(std::string value, bool critical = true) {
  // Returning an unnamed object constructs it directly in the caller's variable, which is why this
  // works for a type that cannot be moved. Returning a named local would not compile.
  return HeldConstraints(std::move(value), critical);
}

// Names match by whole labels from the right: "wwwexample.com" ends in the text "example.com" but
// has no dot before it, so it fails. A leading dot in the constraint demands at least one more
// label, and a single trailing dot on either side makes no difference, while two do.
TEST(DnsNameMatchesConstraintTest, MatchesByLabels) {
  using enum DnsWildcardMode;
  const struct {
    const char* name;
    const char* constraint;
    DnsWildcardMode mode;
    bool matches;
  } cases[] = {
      {"anything.example", "", kFullMatch, true},
      {"example.com", "example.com", kFullMatch, true},
      {"EXAMPLE.com", "example.COM", kFullMatch, true},
      {"www.example.com", "example.com", kFullMatch, true},
      {"a.b.example.com", "example.com", kFullMatch, true},
      {"wwwexample.com", "example.com", kFullMatch, false},
      {"example.org", "example.com", kFullMatch, false},
      {"www.example.com", ".example.com", kFullMatch, true},
      {"example.com", ".example.com", kFullMatch, false},
      {"example.com.", "example.com", kFullMatch, true},
      {"www.example.com", "example.com.", kFullMatch, true},
      {"example.com..", "example.com", kFullMatch, false},
      {"com", "example.com", kFullMatch, false},
      // A wildcard name meets an excluded constraint on the labels it
      // could cover, but not a permitted one.
      {"*.example.com", "www.example.com", kPartialMatch, true},
      {"*.EXAMPLE.com", "www.example.com", kPartialMatch, true},
      {"*.example.com", "www.example.com", kFullMatch, false},
      {"*.example.com", "a.b.example.com", kPartialMatch, false},
      {"*.example.com", "example.com", kPartialMatch, true},
      {"*.", "com", kPartialMatch, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " vs " << c.constraint);
    EXPECT_EQ(c.matches,
              DnsNameMatchesConstraint(c.name, c.constraint, c.mode));
  }
}

TEST(NameConstraintSetTest, CreateReadsBothSubtreeLists) {
  const std::string value = Constraints(
      {Dns("example.com"), IpRange("C0000200FFFFFF00")}, {Dns("bad.com")});
  const HeldConstraints constraints = Create(value);
  ASSERT_TRUE(constraints);
  EXPECT_EQ(1u, constraints->permitted().dns_names.size());
  // A fatal assertion, because the lines below index the first entry.
  ASSERT_EQ(1u, constraints->permitted().ip_address_ranges.size());
  EXPECT_EQ(IPAddress(192, 0, 2, 0),
            constraints->permitted().ip_address_ranges[0].first);
  // The mask is kept as a prefix length: FFFFFF00 has 24 leading one bits.
  EXPECT_EQ(24u, constraints->permitted().ip_address_ranges[0].second);
  // No size check comes first here, so at() is used: on an empty list it throws, where [] would
  // read out of bounds.
  EXPECT_EQ("bad.com", constraints->excluded().dns_names.at(0));
  // The kinds of both lists are combined as bit flags. dNSName occurs in both lists and iPAddress
  // only in the permitted one.
  EXPECT_EQ(GeneralNameKind::kDnsName | GeneralNameKind::kIpAddress,
            constraints->constrained_name_types());
}

// An email constraint counts only when the extension is critical, since matching for that kind is
// not supported; the DNS constraint beside it is enforced either way.
TEST(NameConstraintSetTest, NonCriticalConstraintsEnforceFewerKinds) {
  const std::string value =
      Constraints({Email("example.com"), Dns("example.com")}, {});
  // The temporary lives until the end of the full expression and the flags are returned by value,
  // so nothing dangles.
  EXPECT_EQ(GeneralNameKind::kDnsName,
            Create(value, false)->constrained_name_types());
  EXPECT_EQ(GeneralNameKind::kDnsName | GeneralNameKind::kRfc822Name,
            Create(value, true)->constrained_name_types());
}

TEST(NameConstraintSetTest, CreateRefusesMalformedValues) {
  const std::string dns = Dns("example.com");
  const struct {
    const char* what;
    std::string value;
  } cases[] = {
      {"neither list", test::Sequence({})},
      {"empty permitted list",
       test::Sequence({Tlv(ContextTagConstructed(0), "")})},
      {"subtree with a minimum",
       test::Sequence({Tlv(ContextTagConstructed(0),
                           test::Sequence({dns, Tlv(ContextTagPrimitive(0),
                                                    HexToBytes("01"))}))})},
      {"subtree with a maximum",
       test::Sequence({Tlv(ContextTagConstructed(0),
                           test::Sequence({dns, Tlv(ContextTagPrimitive(1),
                                                    HexToBytes("05"))}))})},
      {"subtree that is not a SEQUENCE",
       test::Sequence({Tlv(ContextTagConstructed(0), dns)})},
      {"lists in the wrong order",
       test::Sequence({Tlv(ContextTagConstructed(1), Subtrees({dns})),
                       Tlv(ContextTagConstructed(0), Subtrees({dns}))})},
      {"data after the lists",
       test::Sequence(
           {Tlv(ContextTagConstructed(0), Subtrees({dns})), test::Null()})},
      {"data after the SEQUENCE", Constraints({dns}, {}) + test::Null()},
      {"mask of 255.0.255.0", Constraints({IpRange("C0000200FF00FF00")}, {})},
      {"address without a mask", Constraints({Ip("C0000201")}, {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Create() passes a null issue list, so these rows also cover failing without one.
    EXPECT_FALSE(Create(c.value));
  }
  // Once more with a list: one bad mask leaves an issue for the address and another for the
  // general name around it. The temporary bytes last for the whole expression, which is enough as
  // the result is not kept.
  CertIssueList issues;
  EXPECT_FALSE(NameConstraintSet::Create(
      AsDer(Constraints({IpRange("C0000200FF00FF00")}, {})), true, &issues));
  EXPECT_TRUE(issues.ContainsIssue(cert_issues::kFailedParsingIp));
  EXPECT_TRUE(issues.ContainsIssue(cert_issues::kFailedParsingGeneralName));
}

// Checks a certificate whose subject has the given name value and whose
// subjectAltName holds |san| (no extension when empty).
bool Permitted(const NameConstraintSet& constraints,
               const std::string& subject_value,
               const std::vector<std::string>& san) {
  // Holds the names back to back with no SEQUENCE around them, the form FromValue() takes.
  // Declared before |names| so that it outlives entries pointing into it.
  std::string san_contents;
  for (const std::string& name : san) {
    san_contents += name;
  }
  // Stays null when |san| has no entries, which is how CheckCertificate() is told that the
  // extension is absent.
  std::unique_ptr<GeneralNameSet> names;
  if (!san.empty()) {
    names = GeneralNameSet::FromValue(AsDer(san_contents), nullptr);
    // Not an ASSERT, since fatal assertions need a function returning void. After a failed parse
    // the check still runs, but the test is already marked as failed.
    EXPECT_TRUE(names);
  }
  CertIssueList issues;
  constraints.CheckCertificate(AsDer(subject_value), names.get(), &issues);
  EXPECT_LE(issues.issues().size(), 1u);
  if (issues.empty()) {
    return true;
  }
  // A refusal has to come from the constraints themselves; without this, hitting the work limit
  // would also pass for "not permitted".
  EXPECT_TRUE(
      issues.ContainsIssue(cert_issues::kNotPermittedByNameConstraints));
  return false;
}

// Exclusion wins over permission: x.bad.example.com lies under the permitted ".example.com" but
// also under the excluded "bad.example.com", so it is refused. "*.other.example.com" passes
// because no name it covers is excluded and all of them are permitted.
TEST(NameConstraintSetTest, ChecksDnsNames) {
  const auto constraints = Create(Constraints(
      {Dns(".example.com"), Dns("example.org")}, {Dns("bad.example.com")}));
  ASSERT_TRUE(constraints);
  const struct {
    const char* name;
    bool permitted;
  } cases[] = {
      {"www.example.com", true},
      {"example.com", false},
      {"example.org", true},
      {"www.example.org", true},
      {"badexample.org", false},
      {"bad.example.com", false},
      {"x.bad.example.com", false},
      {"*.bad.example.com", false},
      {"other.net", false},
      // Could stand for bad.example.com.
      {"*.example.com", false},
      {"*.other.example.com", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.permitted, Permitted(*constraints, "", {Dns(c.name)}));
  }
}

TEST(NameConstraintSetTest, ExcludedWildcardNames) {
  // "*.example.com" could stand for www.example.com, so it is excluded; as
  // a permitted entry the same constraint does not admit it.
  const auto excluding = Create(Constraints({}, {Dns("www.example.com")}));
  EXPECT_FALSE(Permitted(*excluding, "", {Dns("*.example.com")}));
  // With no permitted DNS entries, a name that is not excluded is acceptable.
  EXPECT_TRUE(Permitted(*excluding, "", {Dns("mail.example.com")}));
  const auto permitting = Create(Constraints({Dns("www.example.com")}, {}));
  EXPECT_FALSE(Permitted(*permitting, "", {Dns("*.example.com")}));
}

TEST(NameConstraintSetTest, ChecksIpAddresses) {
  const auto constraints =
      Create(Constraints({IpRange("C0000200FFFFFF00"),
                          IpRange("20010DB8000000000000000000000000"
                                  "FFFFFFFF000000000000000000000000")},
                         {IpRange("C0000280FFFFFFC0")}));
  ASSERT_TRUE(constraints);
  const struct {
    const char* hex;
    bool permitted;
  } cases[] = {
      {"C0000201", true},
      {"C0000281", false},  // Excluded 192.0.2.128/26.
      {"C0000301", false},
      {"20010DB8000000000000000000000001", true},
      {"20010DB9000000000000000000000001", false},
      // An IPv4-mapped address meets IPv4 ranges in that form.
      {"00000000000000000000FFFFC0000201", true},
      {"00000000000000000000FFFFC0000301", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(c.permitted, Permitted(*constraints, "", {Ip(c.hex)}));
  }

  // An IPv4 address against an IPv6 range meets it in its mapped form.
  const auto mapped =
      Create(Constraints({IpRange("00000000000000000000FFFFC0000200"
                                  "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00")},
                         {}));
  EXPECT_TRUE(Permitted(*mapped, "", {Ip("C0000201")}));
  EXPECT_FALSE(Permitted(*mapped, "", {Ip("C0000301")}));
}

TEST(NameConstraintSetTest, ChecksDirectoryNames) {
  const DerSpan c(kOidCountryName);
  const DerSpan o(kOidOrganizationName);
  const DerSpan cn(kOidCommonName);
  // The constraints need complete Name elements from test::Name(), whereas the subjects below are
  // contents only, from test::NameValue(). The excluded name extends the permitted one by a
  // further RDN, O=Bad.
  const std::string permitted = test::Name(
      {{{c, kDerPrintableString, "US"}}, {{o, kDerUtf8String, "Good"}}});
  const std::string excluded = test::Name({{{c, kDerPrintableString, "US"}},
                                           {{o, kDerUtf8String, "Good"}},
                                           {{o, kDerUtf8String, "Bad"}}});
  const auto constraints =
      Create(Constraints({Directory(permitted)}, {Directory(excluded)}));
  ASSERT_TRUE(constraints);

  // "GOOD" against "Good" shows that organization names compare without regard to case; the extra
  // CN is allowed because a subtree need only be a leading part of the name.
  const std::string inside = test::NameValue({{{c, kDerPrintableString, "US"}},
                                              {{o, kDerUtf8String, "GOOD"}},
                                              {{cn, kDerUtf8String, "leaf"}}});
  // Its first three RDNs match the excluded name, and its first two the permitted one, so the
  // exclusion has to win.
  const std::string in_excluded =
      test::NameValue({{{c, kDerPrintableString, "US"}},
                       {{o, kDerUtf8String, "good"}},
                       {{o, kDerUtf8String, "bad"}},
                       {{cn, kDerUtf8String, "leaf"}}});
  const std::string outside = test::NameValue(
      {{{c, kDerPrintableString, "US"}}, {{o, kDerUtf8String, "Other"}}});

  EXPECT_TRUE(Permitted(*constraints, inside, {}));
  EXPECT_FALSE(Permitted(*constraints, in_excluded, {}));
  EXPECT_FALSE(Permitted(*constraints, outside, {}));
  EXPECT_FALSE(Permitted(*constraints, "", {}));  // Not within the subtree.
  // With a subjectAltName an empty subject is not checked, but a
  // directoryName in it is.
  EXPECT_TRUE(Permitted(*constraints, "", {Dns("any.example")}));
  // The SEQUENCE header is put back because |inside| holds contents only.
  EXPECT_TRUE(Permitted(*constraints, "",
                        {Directory(test::Tlv(kDerSequence, inside))}));
  EXPECT_FALSE(Permitted(*constraints, "",
                         {Directory(test::Tlv(kDerSequence, outside))}));
  // A subject that is present is checked even when the subjectAltName has nothing to object to.
  EXPECT_FALSE(Permitted(*constraints, outside, {Dns("any.example")}));
}

TEST(NameConstraintSetTest, ChecksEmailNamesOnlyWhenCritical) {
  const std::string value = Constraints({Email("example.com")}, {});
  const std::string email_subject = test::NameValue(
      {{{DerSpan(kOidEmailAddress), kDerIa5String, "a@example.com"}}});
  const std::string plain_subject =
      test::NameValue({{{DerSpan(kOidCommonName), kDerUtf8String, "a"}}});

  const auto lax = Create(value, false);
  // The address is outside example.com and still passes, since a non-critical email constraint is
  // not enforced.
  EXPECT_TRUE(Permitted(*lax, "", {Email("a@other.com")}));
  EXPECT_TRUE(Permitted(*lax, email_subject, {}));

  // rfc822Name matching is not supported, so constrained email names are
  // refused outright.
  const auto strict = Create(value, true);
  EXPECT_FALSE(Permitted(*strict, "", {Email("a@example.com")}));
  // An emailAddress attribute in the subject counts as an email name when there is no
  // subjectAltName.
  EXPECT_FALSE(Permitted(*strict, email_subject, {}));
  EXPECT_TRUE(Permitted(*strict, plain_subject, {}));
  // A constraint on one kind of name leaves the other kinds alone.
  EXPECT_TRUE(Permitted(*strict, "", {Dns("a.example")}));
}

TEST(NameConstraintSetTest, RefusesTooMuchWork) {
  std::vector<std::string> excluded;
  for (int i = 0; i < 1024; ++i) {
    excluded.push_back(Dns("x" + std::to_string(i) + ".example"));
  }
  // One permitted and 1024 excluded entries make 1025 constraints. The names below fall under the
  // permitted entry and match no excluded one, so only the work limit can raise an issue.
  const auto constraints = Create(Constraints({Dns("example.com")}, excluded));
  ASSERT_TRUE(constraints);
  std::string san;
  // 1025 names against 1025 constraints would take 1,050,625 comparisons, which is over the bound.
  for (int i = 0; i < 1025; ++i) {
    san += Dns("a.example.com");
  }
  auto names = GeneralNameSet::FromValue(AsDer(san), nullptr);
  ASSERT_TRUE(names);
  CertIssueList issues;
  constraints->CheckCertificate(DerSpan(), names.get(), &issues);
  ASSERT_EQ(1u, issues.issues().size());
  EXPECT_EQ(cert_issues::kTooManyNameConstraintChecks,
            issues.issues()[0].identifier);

  // 1023 names make 1,048,575 comparisons: within the bound, so checked.
  names->dns_names.resize(1023);
  // A fresh list, so the issue recorded above cannot affect this result.
  CertIssueList fewer;
  constraints->CheckCertificate(DerSpan(), names.get(), &fewer);
  EXPECT_TRUE(fewer.empty());
}

}  // namespace
}  // namespace net
