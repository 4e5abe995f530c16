/*
 * Exercises VerifyChain on freshly built certificate chains and looks for one expected issue, or
 * for no high-severity issue. A Scenario says how Root, Inter and Leaf vary; ThreeCerts makes the
 * certificates, Verify runs them with hooks that accept everything, and RunScenarios compares the
 * outcome. Chains of another shape, with a self-issued Inter or an RSA root, are put together
 * inside their own tests. The policy test drives the same helpers from its own table, because it
 * also compares the constrained policy set.
 */
#include "net/cert/verify_chain.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "net/cert/cert_issue_ids.h"
#include "net/cert/cert_oids.h"
#include "net/cert/signature_algorithm_oids.h"
#include "net/cert/test/chain_test_util.h"
#include "net/cert/test/der_builder.h"

namespace net {
namespace {

using test::CaSpec;
using test::CertBuilder;
using test::CertSpec;
using test::LeafSpec;
using test::Oid;
using test::Sequence;

// Accepts every algorithm and key.
class AllowAll : public ChainPolicyHooks {
 public:
  bool SignatureAlgorithmAllowed(const SigAlgorithm&, CertIssueList*) override {
    return true;
  }
  bool PublicKeyAllowed(EVP_PKEY*, CertIssueList*) override { return true; }
  // VerifyChain does not call this hook.
  void AfterChainChecked(const ChainBuilder&, ChainCandidate*) override {}
};

const DerTime kNow{2030, 1, 1, 0, 0, 0};
// Content octets only; Oid adds the tag and length. The two policies differ in their last octet.
const uint8_t kPolicyA[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x01};
const uint8_t kPolicyB[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x02};
const uint8_t kUnknownOid[] = {0x2B, 0x06, 0x01, 0x04, 0x01, 0x63};

test::CertMutation AddExt(DerSpan oid, std::string value, bool critical) {
  // Captures by value because the mutation runs after AddExt has returned. The value is an owned
  // string, but |oid| remains a view and has to refer to lasting storage such as the OID
  // constants.
  return [=](CertBuilder& b) { b.AddExtension(oid, value, critical); };
}

std::string Policies(std::initializer_list<DerSpan> oids) {
  std::string infos;
  for (DerSpan oid : oids) {
    // An entry with nothing but its OID, so these policies carry no qualifiers.
    infos += Sequence({Oid(oid)});
  }
  return test::Tlv(kDerSequence, infos);
}

struct Options {
  // With a plain anchor the root's extensions have no effect; scenarios that test them ask for
  // kAnchorWithConstraints.
  TrustKind trust = TrustKind::kAnchor;
  DerTime time = kNow;
  RequiredPurpose purpose = RequiredPurpose::kAnyPurpose;
  InitialExplicitPolicy explicit_policy = InitialExplicitPolicy::kFalse;
  // With anyPolicy as the only root, the constrained set shows the policies that the certificates
  // themselves list.
  PolicySet initial_policies = {DerSpan(kOidAnyPolicy)};
  InitialPolicyMappingInhibit mapping_inhibit =
      InitialPolicyMappingInhibit::kFalse;
};

struct Result {
  PathIssueLists issues;
  PolicySet constrained;
};

Result Verify(const DecodedCertList& certs, const Options& options) {
  // A local is enough, since VerifyChain keeps no pointer to the hooks once it returns.
  AllowAll hooks;
  Result result;
  VerifyChain(certs, {options.trust}, &hooks, options.time, options.purpose,
              options.explicit_policy, options.initial_policies,
              options.mapping_inhibit, InitialAnyPolicyInhibit::kFalse,
              &result.constrained, &result.issues);
  return result;
}

// Root, Inter and Leaf, each signed by the one above.
struct Scenario {
  // The tables use designated initialisers, which have to follow the order of these members.
  const char* name;
  CertSpec root = CaSpec();
  CertSpec inter = CaSpec();
  CertSpec leaf = LeafSpec();
  Options options;
  // Index of the certificate expected to carry |issue|; null means valid.
  size_t index = 0;
  CertIssueId issue = nullptr;
};

// Makes new keys on each call. The list runs from target to anchor, as VerifyChain expects: Leaf
// is index 0, Inter 1 and Root 2. The keys may go at the end because the certificates are already
// signed and encoded.
DecodedCertList ThreeCerts(const Scenario& s) {
  test::TestKey root_key, inter_key, leaf_key;
  return {
      test::Decode(
          test::MakeCert("Leaf", "Inter", leaf_key, inter_key, s.leaf)),
      test::Decode(
          test::MakeCert("Inter", "Root", inter_key, root_key, s.inter)),
      test::Decode(test::MakeCert("Root", "Root", root_key, root_key, s.root))};
}

// An expected issue only has to be present on its certificate; further issues beside it do not
// fail the scenario.
void RunScenarios(const std::vector<Scenario>& scenarios) {
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    // The certificates are temporaries that are gone after this statement, so only the issues are
    // read below and not the constrained policies.
    Result result = Verify(ThreeCerts(s), s.options);
    if (!s.issue) {
      EXPECT_FALSE(result.issues.ContainsHighSeverity());
      continue;
    }
    // Guards the indexing below. A failure returns from this function, so the remaining scenarios
    // are skipped.
    ASSERT_GT(result.issues.per_certificate().size(), s.index);
    EXPECT_TRUE(
        result.issues.per_certificate()[s.index].ContainsIssue(s.issue));
  }
}

Options WithTrust(TrustKind trust) {
  Options options;
  options.trust = trust;
  return options;
}

Options ForPurpose(RequiredPurpose purpose) {
  Options options;
  options.purpose = purpose;
  return options;
}

TEST(VerifyChainTest, TrustKinds) {
  // The two refused kinds end the run at the anchor, hence index 2. The last two rows share a root
  // whose EKU allows only server auth: ProcessAnchor checks it for an anchor with constraints and
  // ignores it for a plain one.
  RunScenarios({
      {.name = "anchor"},
      {.name = "distrusted",
       .options = WithTrust(TrustKind::kDistrusted),
       .index = 2,
       .issue = cert_issues::kDistrustedByTrustStore},
      {.name = "unspecified",
       .options = WithTrust(TrustKind::kUnspecified),
       .index = 2,
       .issue = cert_issues::kCertIsNotTrustAnchor},
      {.name = "anchor with constraints enforces its EKU",
       .root = CaSpec(AddExt(DerSpan(kOidExtKeyUsage),
                             Sequence({Oid(DerSpan(kOidServerAuth))}), false)),
       .options =
           [] {
             // Needs two settings at once, which neither WithTrust nor ForPurpose gives alone.
             Options o = WithTrust(TrustKind::kAnchorWithConstraints);
             o.purpose = RequiredPurpose::kClientAuth;
             return o;
           }(),
       .index = 2,
       .issue = cert_issues::kEkuLacksClientAuth},
      {.name = "plain anchor ignores its EKU",
       .root = CaSpec(AddExt(DerSpan(kOidExtKeyUsage),
                             Sequence({Oid(DerSpan(kOidServerAuth))}), false)),
       .options = ForPurpose(RequiredPurpose::kClientAuth)},
  });
}

TEST(VerifyChainTest, BasicConstraintsAndPathLength) {
  // 0x04 asserts keyCertSign, 0x80 does not. A constrained anchor with path length 0 leaves
  // nothing for Inter to use up. Under the plain anchor the limit starts at 3 - 1 = 2 and Inter
  // lowers it to 1. The last row shows that a complete CA certificate is accepted as a target,
  // while keyCertSign alone is not.
  RunScenarios({
      {.name = "intermediate without basic constraints",
       .inter = {std::nullopt, test::KeyUsageBits(0x04), nullptr},
       .index = 1,
       .issue = cert_issues::kMissingBasicConstraints},
      {.name = "intermediate with cA false",
       .inter = {Sequence({}), test::KeyUsageBits(0x04), nullptr},
       .index = 1,
       .issue = cert_issues::kBasicConstraintsIndicatesNotCa},
      {.name = "anchor path length 0 with constraints",
       .root = {test::CaBasicConstraints(0), test::KeyUsageBits(0x04), nullptr},
       .options = WithTrust(TrustKind::kAnchorWithConstraints),
       .index = 1,
       .issue = cert_issues::kMaxPathLengthViolated},
      {.name = "anchor path length 0 as plain anchor",
       .root = {test::CaBasicConstraints(0), test::KeyUsageBits(0x04),
                nullptr}},
      {.name = "intermediate without keyCertSign",
       .inter = {test::CaBasicConstraints(), test::KeyUsageBits(0x80), nullptr},
       .index = 1,
       .issue = cert_issues::kKeyCertSignBitNotSet},
      {.name = "target with keyCertSign but no basic constraints",
       .leaf = {std::nullopt, test::KeyUsageBits(0x04), nullptr},
       .index = 0,
       .issue = cert_issues::kTargetCertShouldNotBeCa},
      {.name = "target CA with all CA properties", .leaf = CaSpec()},
  });
}

TEST(VerifyChainTest, SelfIssuedIntermediateKeepsPathLength) {
  test::TestKey root_key, inter_key, reissued_key, leaf_key;
  // Leaf is signed with the reissued key, which the first Inter certifies under its own name. The
  // limit starts at 4 - 1 = 3; the Inter issued by Root lowers it to 2, and its path length then
  // sets it to 0. The reissue has the same subject and issuer, so it skips the check that would
  // fail at 0.
  const DecodedCertList certs = {
      test::Decode(
          test::MakeCert("Leaf", "Inter", leaf_key, reissued_key, LeafSpec())),
      test::Decode(
          test::MakeCert("Inter", "Inter", reissued_key, inter_key, CaSpec())),
      test::Decode(test::MakeCert(
          "Inter", "Root", inter_key, root_key,
          {test::CaBasicConstraints(0), test::KeyUsageBits(0x04), nullptr})),
      test::Decode(
          test::MakeCert("Root", "Root", root_key, root_key, CaSpec())),
  };
  EXPECT_FALSE(Verify(certs, {}).issues.ContainsHighSeverity());
}

TEST(VerifyChainTest, ShortChains) {
  test::TestKey key;
  // Trusted as a plain anchor by default, yet the run ends before trust is looked at. The issue
  // therefore belongs to the path, and no list for a certificate is made.
  const DecodedCertList one = {
      test::Decode(test::MakeCert("Root", "Root", key, key, CaSpec()))};
  Result result = Verify(one, {});
  EXPECT_TRUE(result.issues.path().ContainsIssue(cert_issues::kChainIsLength1));
  EXPECT_TRUE(result.issues.per_certificate().empty());
  EXPECT_TRUE(
      Verify({}, {}).issues.path().ContainsIssue(cert_issues::kChainIsEmpty));
}

TEST(VerifyChainTest, Validity) {
  const auto validity = [](DerTime from, DerTime to) {
    // The inner lambda copies both times, as it runs after this one has returned. Dates written
    // with three numbers mean midnight, because the remaining fields are zero.
    return [=](CertBuilder& b) { b.SetValidity(from, to); };
  };
  // The second row shows that an expired Inter does not end the run: the target's own problem is
  // still found at index 0. The rows with kNow as a bound pass because both ends of the period are
  // inclusive.
  RunScenarios({
      {.name = "expired intermediate",
       .inter = CaSpec(validity({2020, 1, 1}, {2025, 1, 1})),
       .index = 1,
       .issue = cert_issues::kValidityFailedNotAfter},
      {.name = "expired intermediate, target still checked",
       .inter = CaSpec(validity({2020, 1, 1}, {2025, 1, 1})),
       .leaf = {std::nullopt, test::KeyUsageBits(0x04), nullptr},
       .index = 0,
       .issue = cert_issues::kTargetCertShouldNotBeCa},
      {.name = "before notBefore",
       .leaf = LeafSpec(validity({2031, 1, 1}, {2040, 1, 1})),
       .index = 0,
       .issue = cert_issues::kValidityFailedNotBefore},
      {.name = "at notAfter", .leaf = LeafSpec(validity({2020, 1, 1}, kNow))},
      {.name = "at notBefore", .leaf = LeafSpec(validity(kNow, {2040, 1, 1}))},
      {.name = "anchor validity is not checked",
       .root = CaSpec(validity({2020, 1, 1}, {2021, 1, 1}))},
  });
}

TEST(VerifyChainTest, SignaturesAndNames) {
  // The faults are all in the leaf. The first two end the run, whereas a wrong issuer name is
  // recorded and the checks continue.
  RunScenarios({
      {.name = "signature by another key",
       .leaf = LeafSpec([](CertBuilder& b) {
         // Static because SetIssuerKey gets a plain pointer and the signature is made only after
         // this mutation has returned.
         static test::TestKey other;
         b.SetIssuerKey(other.key.get());
       }),
       .index = 0,
       .issue = cert_issues::kVerifySignedDataFailed},
      {.name = "outer and inner algorithms differ",
       .leaf = LeafSpec([](CertBuilder& b) {
         // Changes the algorithm outside the signed part only. SHA-384 against the SHA-256 inside
         // is a different algorithm, not another encoding of the same one, so it is an error.
         b.SetOuterSignatureAlgorithm(
             test::AlgorithmIdentifierOf({SigKind::kEcdsa, HashId::kSha384}));
       }),
       .index = 0,
       .issue = cert_issues::kSignatureAlgorithmMismatch},
      {.name = "issuer name differs",
       .leaf = LeafSpec(
           [](CertBuilder& b) { b.SetIssuer(test::CommonNameName("Other")); }),
       .index = 0,
       .issue = cert_issues::kSubjectDoesNotMatchIssuer},
  });
}

TEST(VerifyChainTest, AlgorithmEncodedDifferentlyIsAWarning) {
  // The root is RSA because the leaf's algorithm identifier follows the key that signs it, and
  // this test needs the RSA identifier with its optional NULL.
  test::TestKey root_key(true), leaf_key;
  // The builder encodes NULL parameters; this omits them.
  const std::string rsa_sha256_absent =
      Sequence({Oid(DerSpan(kOidSha256WithRsa))});
  const DecodedCertList certs = {
      test::Decode(test::MakeCert(
          "Leaf", "Root", leaf_key, root_key, LeafSpec([&](CertBuilder& b) {
            b.SetOuterSignatureAlgorithm(rsa_sha256_absent);
          }))),
      test::Decode(
          test::MakeCert("Root", "Root", root_key, root_key, CaSpec())),
  };
  Result result = Verify(certs, {});
  EXPECT_FALSE(result.issues.ContainsHighSeverity());
  EXPECT_TRUE(result.issues.per_certificate()[0].ContainsIssue(
      cert_issues::kSignatureAlgorithmsDifferentEncoding));
}

TEST(VerifyChainTest, KeyUsageAndEku) {
  // The number of OIDs varies, so their encodings are joined first and then wrapped in one
  // SEQUENCE.
  const auto eku = [](std::initializer_list<DerSpan> oids) {
    std::string list;
    for (DerSpan oid : oids) {
      list += Oid(oid);
    }
    return LeafSpec(
        AddExt(DerSpan(kOidExtKeyUsage), test::Tlv(kDerSequence, list), false));
  };
  // In the gated crypto row the leaf is neither a CA nor signed with RSA, so the warning is
  // followed by the error. In the last row Leaf has no EKU and passes; the issue sits on Inter, at
  // index 1.
  RunScenarios({
      {.name = "client auth required, server auth only",
       .leaf = eku({DerSpan(kOidServerAuth)}),
       .options = ForPurpose(RequiredPurpose::kClientAuth),
       .index = 0,
       .issue = cert_issues::kEkuLacksClientAuth},
      {.name = "client auth present",
       .leaf = eku({DerSpan(kOidClientAuth)}),
       .options = ForPurpose(RequiredPurpose::kClientAuth)},
      {.name = "any extended key usage",
       .leaf = eku({DerSpan(kOidAnyExtendedKeyUsage)}),
       .options = ForPurpose(RequiredPurpose::kServerAuth)},
      {.name = "server auth required, client auth only",
       .leaf = eku({DerSpan(kOidClientAuth)}),
       .options = ForPurpose(RequiredPurpose::kServerAuth),
       .index = 0,
       .issue = cert_issues::kEkuLacksServerAuth},
      {.name = "gated crypto on an ECDSA-signed leaf",
       .leaf = eku({DerSpan(kOidServerGatedCrypto)}),
       .options = ForPurpose(RequiredPurpose::kServerAuth),
       .index = 0,
       .issue = cert_issues::kEkuLacksServerAuth},
      {.name = "intermediate EKU is checked too",
       .inter = CaSpec(AddExt(DerSpan(kOidExtKeyUsage),
                              Sequence({Oid(DerSpan(kOidServerAuth))}), false)),
       .options = ForPurpose(RequiredPurpose::kClientAuth),
       .index = 1,
       .issue = cert_issues::kEkuLacksClientAuth},
  });
}

TEST(VerifyChainTest, GatedCryptoOnSha1RsaCa) {
  test::TestKey root_key(true), inter_key, leaf_key;
  const DecodedCertList certs = {
      test::Decode(
          test::MakeCert("Leaf", "Inter", leaf_key, inter_key, LeafSpec())),
      test::Decode(test::MakeCert(
          "Inter", "Root", inter_key, root_key, CaSpec([](CertBuilder& b) {
            // The exception for gated crypto needs a CA certificate, RSA PKCS #1 and SHA-1
            // together. CaSpec gives the first, the RSA root key and this scheme the others. Leaf
            // has no EKU, so Inter alone decides the result.
            b.SetSignatureScheme({SigKind::kRsaPkcs1, HashId::kSha1})
                .AddExtension(DerSpan(kOidExtKeyUsage),
                              Sequence({Oid(DerSpan(kOidServerGatedCrypto))}),
                              false);
          }))),
      test::Decode(
          test::MakeCert("Root", "Root", root_key, root_key, CaSpec())),
  };
  Result result = Verify(certs, ForPurpose(RequiredPurpose::kServerAuth));
  EXPECT_FALSE(result.issues.ContainsHighSeverity());
  EXPECT_TRUE(result.issues.per_certificate()[1].ContainsIssue(
      cert_issues::kEkuLacksServerAuthButHasGatedCrypto));
}

TEST(VerifyChainTest, CriticalExtensions) {
  // From the outside in: the list of policies, one policy with its OID, its list of qualifiers,
  // and one qualifier made of an unknown OID and an integer.
  const std::string unknown_qualifier = Sequence({Sequence(
      {Oid(DerSpan(kPolicyA)),
       Sequence({Sequence({Oid(DerSpan(kUnknownOid)), test::Integer(1)})})})});
  // The unknown extension is an issue only when critical. The policies extension is otherwise
  // handled, so the third row fails because of its qualifier: IsHandledCritical returns the result
  // of the parse.
  RunScenarios({
      {.name = "unknown critical extension",
       .leaf = LeafSpec(AddExt(DerSpan(kUnknownOid), test::Null(), true)),
       .index = 0,
       .issue = cert_issues::kUnconsumedCriticalExtension},
      {.name = "unknown non-critical extension",
       .leaf = LeafSpec(AddExt(DerSpan(kUnknownOid), test::Null(), false))},
      {.name = "critical policies with unknown qualifier",
       .leaf = LeafSpec(
           AddExt(DerSpan(kOidCertificatePolicies), unknown_qualifier, true)),
       .index = 0,
       .issue = cert_issues::kUnconsumedCriticalExtension},
      {.name = "unknown critical extension on an intermediate",
       .inter = CaSpec(AddExt(DerSpan(kUnknownOid), test::Null(), true)),
       .index = 1,
       .issue = cert_issues::kUnconsumedCriticalExtension},
  });
}

TEST(VerifyChainTest, NameConstraints) {
  // From the outside in: the extension value, the permitted subtrees under tag 0, one subtree, and
  // a DNS name under tag 2. The DNS names in dns_name below use the same tag 2.
  const std::string permit_allowed = Sequence({test::Tlv(
      ContextTagConstructed(0),
      Sequence({test::Tlv(ContextTagPrimitive(2), "allowed.test")}))});
  const auto dns_name = [](std::string name) {
    return LeafSpec(AddExt(DerSpan(kOidSubjectAltName),
                           Sequence({test::Tlv(ContextTagPrimitive(2), name)}),
                           false));
  };
  // Makes a new spec on each call, so Inter and Root can use the same constraints in different
  // rows. The extension is critical and still raises no issue, because name constraints are
  // handled.
  const auto constrained = [&] {
    return CertSpec{test::CaBasicConstraints(), test::KeyUsageBits(0x04),
                    AddExt(DerSpan(kOidNameConstraints), permit_allowed, true)};
  };
  // The issue appears on Leaf, index 0, although the constraints sit on Inter or Root: a
  // certificate is checked against the sets collected above it.
  RunScenarios({
      {.name = "permitted name",
       .inter = constrained(),
       .leaf = dns_name("a.allowed.test")},
      {.name = "name outside the permitted subtree",
       .inter = constrained(),
       .leaf = dns_name("a.other.test"),
       .index = 0,
       .issue = cert_issues::kNotPermittedByNameConstraints},
      {.name = "constrained anchor",
       .root = constrained(),
       .leaf = dns_name("a.other.test"),
       .options = WithTrust(TrustKind::kAnchorWithConstraints),
       .index = 0,
       .issue = cert_issues::kNotPermittedByNameConstraints},
      {.name = "plain anchor's constraints are not applied",
       .root = constrained(),
       .leaf = dns_name("a.other.test")},
  });
}

TEST(VerifyChainTest, Policies) {
  const DerSpan a(kPolicyA);
  const DerSpan b(kPolicyB);
  const DerSpan any(kOidAnyPolicy);
  const auto with = [](std::string policies) {
    return AddExt(DerSpan(kOidCertificatePolicies), policies, false);
  };
  // Named rather than written {} in the table: g++ then sees every set
  // initialised.
  const Options defaults;
  // Starts explicit_policy_ at 0, so an empty policy level is reported at the first certificate
  // where ProcessPolicies finds it.
  Options explicit_required;
  explicit_required.explicit_policy = InitialExplicitPolicy::kTrue;
  // Built on explicit_required because the dropped policy would otherwise go unreported:
  // explicit_policy_ would start at 3 and end at 1, and an empty level is an error only at 0.
  Options mapping_inhibited = explicit_required;
  mapping_inhibited.mapping_inhibit = InitialPolicyMappingInhibit::kTrue;
  // One pair: the issuer's policy first, then the subject's.
  const std::string a_to_b = Sequence({Sequence({Oid(a), Oid(b)})});

  // |index| is read only when an issue is expected, and |constrained| only when none is.
  const struct {
    const char* name;
    std::string inter_policies;  // Empty: no extension.
    std::string leaf_policies;
    std::string mapping;  // policyMappings value on the intermediate.
    Options options;
    CertIssueId issue;
    size_t index;
    PolicySet constrained;
  } cases[] = {
      {"no policies anywhere", "", "", "", defaults, nullptr, 0, {}},
      {"no policies, explicit policy required",
       "",
       "",
       "",
       explicit_required,
       cert_issues::kNoValidPolicy,
       1,
       {}},
      {"one policy throughout",
       Policies({a}),
       Policies({a}),
       "",
       explicit_required,
       nullptr,
       0,
       {a}},
      {"anyPolicy and another",
       Policies({a, any}),
       Policies({a, any}),
       "",
       defaults,
       nullptr,
       0,
       {any}},
      {"mapping to anyPolicy",
       Policies({a}),
       Policies({a}),
       Sequence({Sequence({Oid(a), Oid(any)})}),
       defaults,
       cert_issues::kPolicyMappingAnyPolicy,
       1,
       {}},
      // The target's policy descends from the mapped one.
      {"mapping A to B",
       Policies({a}),
       Policies({b}),
       a_to_b,
       explicit_required,
       nullptr,
       0,
       {a}},
      {"mapping A to B while mapping is inhibited",
       Policies({a}),
       Policies({b}),
       a_to_b,
       mapping_inhibited,
       cert_issues::kNoValidPolicy,
       0,
       {}},
  };
  // Two rows traced. For A and anyPolicy in both certificates, the final nodes have the roots A
  // and anyPolicy, which Run reduces to {anyPolicy}. For A mapped to B, Inter's node A comes to
  // expect B, Leaf's B continues it, and the reported root is A. With mapping inhibited that node
  // is erased after Inter's policy check, so the issue appears only at index 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Serves only to carry the three specs to ThreeCerts; the options and the expected issue are
    // taken from the row.
    Scenario s{.name = c.name};
    const std::string inter_policies = c.inter_policies;
    const std::string mapping = c.mapping;
    // Capturing by reference works because ThreeCerts runs this mutation within the same
    // iteration, while both strings are alive.
    s.inter = CaSpec([&](CertBuilder& b) {
      if (!inter_policies.empty()) {
        b.AddExtension(DerSpan(kOidCertificatePolicies), inter_policies, false);
      }
      if (!mapping.empty()) {
        b.AddExtension(DerSpan(kOidPolicyMappings), mapping, false);
      }
    });
    if (!c.leaf_policies.empty()) {
      s.leaf = LeafSpec(with(c.leaf_policies));
    }
    // The constrained set points into the certificates.
    const DecodedCertList certs = ThreeCerts(s);
    Result result = Verify(certs, c.options);
    if (c.issue) {
      EXPECT_TRUE(
          result.issues.per_certificate()[c.index].ContainsIssue(c.issue));
    } else {
      EXPECT_FALSE(result.issues.ContainsHighSeverity());
      // Compares the spans by content, so policies read from the certificates equal the constants
      // in the table.
      EXPECT_EQ(result.constrained, c.constrained);
    }
  }
}

}  // namespace
}  // namespace net
