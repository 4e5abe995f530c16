/*
 * Exercises path building end to end, mostly on certificates minted in memory, and then the basic
 * key and algorithm policy on its own. The path tests make keys and certificates, put the trusted
 * ones in an AnchorStore and the rest in a pool or another issuer source, and pass both to
 * Build(), which runs a fresh ChainBuilder once at a fixed time. They then inspect the
 * BuildOutcome: which candidates were tried, in what order, and which one counts as best.
 * Candidates are compared by certificate object, so a test must keep its own references to what it
 * put in.
 */
#include "net/cert/chain_builder.h"

#include <openssl/evp.h>
#include <openssl/nid.h>

#include <string>
#include <vector>

#include "base/test/metrics/histogram_tester.h"
#include "gtest/gtest.h"
#include "net/cert/anchor_store.h"
#include "net/cert/basic_chain_policy.h"
#include "net/cert/cert_issue_ids.h"
#include "net/cert/cert_oids.h"
#include "net/cert/static_issuer_pool.h"
#include "net/cert/test/chain_test_util.h"
#include "net/cert/test/der_builder.h"
#include "net/cert/test/test_pki.h"

namespace net {
namespace {

using test::CaSpec;
using test::CertBuilder;
using test::LeafSpec;
using test::TestKey;

using CertRef = base::scoped_refptr<DecodedCert>;

// Validity is judged against this instant and not the real clock. The windows set through
// Validity() below, 2020 or 2021 to 2040, contain it, so they affect only the order of candidates.
const DerTime kNow{2030, 1, 1, 0, 0, 0};
constexpr char kIterationHistogram[] =
    "Net.CertVerifier.PathBuilderIterationCount";

// Runs one builder with test defaults: any purpose, strong digests, no initial policy
// restrictions. A builder can run only once, so each call makes a new one, and a test that wants
// other limits calls Build() again. The store serves as both trust source and first issuer source.
BuildOutcome Build(CertRef target, AnchorStore* store,
                   std::vector<IssuerSource*> sources = {},
                   RequiredPurpose purpose = RequiredPurpose::kAnyPurpose,
                   DigestPolicy digests = DigestPolicy::kStrong,
                   const std::function<void(ChainBuilder&)>& setup = nullptr) {
  // Declared before the builder, and so destroyed after it, because the builder keeps a raw
  // pointer to its hooks. RSA keys below 2048 bits are refused.
  BasicChainPolicy policy(2048, digests);
  ChainBuilder builder(std::move(target), store, &policy, kNow, purpose,
                       InitialExplicitPolicy::kFalse, {DerSpan(kOidAnyPolicy)},
                       InitialPolicyMappingInhibit::kFalse,
                       InitialAnyPolicyInhibit::kFalse);
  // Sources are asked after the store and in this order, so the vector's order can matter to a
  // test.
  for (IssuerSource* source : sources) {
    builder.AddIssuerSource(source);
  }
  // Runs last before Run(), so a test can set limits or exploration on the finished builder. The
  // default is an empty function, which tests false here.
  if (setup) {
    setup(builder);
  }
  return builder.Run();
}

// The common names of a candidate's certificates, by their DER bytes.
std::vector<const DecodedCert*> Certs(const ChainCandidate& candidate) {
  // Raw pointers make the comparison one of identity: two certificates with the same name and key
  // still count as different. They are borrowed from the candidate, which has to outlive the
  // result.
  std::vector<const DecodedCert*> certs;
  for (const CertRef& cert : candidate.certs) {
    certs.push_back(cert.get());
  }
  return certs;
}

// Captures by value, since the mutation runs later, when the certificate is built and these
// parameters are gone.
test::CertMutation Validity(DerTime from, DerTime to) {
  return [=](CertBuilder& b) { b.SetValidity(from, to); };
}

// An empty argument leaves that extension out, so one helper serves issuers, which need a subject
// key identifier, and leaves, which need an authority key identifier. The latter is a SEQUENCE
// whose field [0] holds the key identifier. Both are marked non-critical, as RFC 5280 requires.
test::CertMutation KeyIds(std::string ski, std::string aki) {
  return [=](CertBuilder& b) {
    if (!ski.empty()) {
      b.AddExtension(DerSpan(kOidSubjectKeyIdentifier), test::OctetString(ski),
                     false);
    }
    if (!aki.empty()) {
      b.AddExtension(DerSpan(kOidAuthorityKeyIdentifier),
                     test::Sequence({test::Tlv(ContextTagPrimitive(0), aki)}),
                     false);
    }
  };
}

// Root, Inter and Leaf, each signed by the one above.
struct ThreeLevels {
  // The keys must stay declared before the certificates: members are initialized in declaration
  // order, and the initializers below sign with them. MakeCert takes subject, issuer, subject key,
  // then signing key, so Inter carries inter_key and is signed with root_key.
  TestKey root_key, inter_key, leaf_key;
  CertRef root = test::Decode(
      test::MakeCert("Root", "Root", root_key, root_key, CaSpec()));
  CertRef inter = test::Decode(
      test::MakeCert("Inter", "Root", inter_key, root_key, CaSpec()));
  CertRef leaf = test::Decode(
      test::MakeCert("Leaf", "Inter", leaf_key, inter_key, LeafSpec()));
};

TEST(ChainBuilderTest, SimpleChainThroughPool) {
  const ThreeLevels chain;
  const CertRef& root = chain.root;
  const CertRef& inter = chain.inter;
  const CertRef& leaf = chain.leaf;
  AnchorStore store;
  store.AddAnchor(root);
  StaticIssuerPool pool;
  pool.AddCert(inter);

  // The leaf names Inter as issuer, which only the pool has, and Inter names Root, which only the
  // store has. The path therefore needs both sources.
  BuildOutcome outcome = Build(leaf, &store, {&pool});
  ASSERT_TRUE(outcome.HasValidPath());
  EXPECT_EQ(
      Certs(*outcome.BestValidPath()),
      (std::vector<const DecodedCert*>{leaf.get(), inter.get(), root.get()}));
  // AddAnchor gives the stricter kind of anchor, the one whose own constraints are enforced.
  EXPECT_EQ(outcome.BestValidPath()->TrustedCert(), root.get());
  EXPECT_EQ(outcome.BestValidPath()->last_cert_trust.kind,
            TrustKind::kAnchorWithConstraints);

  // Without the pool there is no path at all.
  BuildOutcome alone = Build(leaf, &store);
  // No candidate at all differs from an invalid one: with nothing tried, even the possibly invalid
  // best path is null.
  EXPECT_TRUE(alone.candidates.empty());
  EXPECT_FALSE(alone.HasValidPath());
  EXPECT_EQ(alone.BestPathPossiblyInvalid(), nullptr);
}

// An anchor normally ends a path, but the target is not accepted as its own anchor. The path must
// still go on to an issuer, giving Leaf and Root.
TEST(ChainBuilderTest, TargetInTheStoreIsNotAPathOfOne) {
  TestKey root_key, leaf_key;
  CertRef root = test::Decode(
      test::MakeCert("Root", "Root", root_key, root_key, CaSpec()));
  CertRef leaf = test::Decode(
      test::MakeCert("Leaf", "Root", leaf_key, root_key, LeafSpec()));
  AnchorStore store;
  store.AddAnchor(root);
  store.AddAnchor(leaf);
  BuildOutcome outcome = Build(leaf, &store);
  ASSERT_TRUE(outcome.HasValidPath());
  EXPECT_EQ(outcome.BestValidPath()->certs.size(), 2u);
  // Confirms the premise: the leaf really is an anchor in the store, so the length of two is not
  // due to a failed insert.
  EXPECT_EQ(store.LookupTrust(*leaf, nullptr).kind,
            TrustKind::kAnchorWithConstraints);
}

// Order of trial must weigh key identifiers above trust. The store is asked first and offers a
// trusted "Inter", yet the pool's untrusted "Inter" has to come first because its identifier
// matches the one the leaf asks for.
TEST(ChainBuilderTest, MatchingKeyIdentifierBeatsMismatchingAnchor) {
  TestKey root_key, anchor_key, inter_key, leaf_key;
  CertRef root = test::Decode(
      test::MakeCert("Root", "Root", root_key, root_key, CaSpec()));
  // An anchor named like the intermediate, whose key identifier differs
  // from the target's authority key identifier (preference 4).
  CertRef anchor = test::Decode(test::MakeCert(
      "Inter", "Inter", anchor_key, anchor_key, CaSpec(KeyIds("other", ""))));
  // The real issuer, unspecified but matching (preference 2).
  CertRef inter = test::Decode(test::MakeCert(
      "Inter", "Root", inter_key, root_key, CaSpec(KeyIds("inter", ""))));
  CertRef leaf = test::Decode(test::MakeCert(
      "Leaf", "Inter", leaf_key, inter_key, LeafSpec(KeyIds("", "inter"))));
  AnchorStore store;
  store.AddAnchor(root);
  store.AddCertWithTrust(anchor, {TrustKind::kAnchor});
  StaticIssuerPool pool;
  pool.AddCert(inter);

  BuildOutcome outcome = Build(leaf, &store, {&pool});
  ASSERT_FALSE(outcome.candidates.empty());
  // Index 0 is the leaf, so index 1 is the issuer chosen for it. This checks the order of trial,
  // which a check for a valid path alone would not show.
  EXPECT_EQ(outcome.candidates[0]->certs[1].get(), inter.get());
  EXPECT_TRUE(outcome.HasValidPath());
}

// Both intermediates share name, key and issuer, so either gives a valid path and only notBefore
// tells them apart.
TEST(ChainBuilderTest, LaterNotBeforeFirstAmongEquals) {
  TestKey root_key, inter_key, leaf_key;
  CertRef root = test::Decode(
      test::MakeCert("Root", "Root", root_key, root_key, CaSpec()));
  CertRef older = test::Decode(
      test::MakeCert("Inter", "Root", inter_key, root_key,
                     CaSpec(Validity({2020, 1, 1}, {2040, 1, 1}))));
  CertRef newer = test::Decode(
      test::MakeCert("Inter", "Root", inter_key, root_key,
                     CaSpec(Validity({2021, 1, 1}, {2040, 1, 1}))));
  CertRef leaf = test::Decode(
      test::MakeCert("Leaf", "Inter", leaf_key, inter_key, LeafSpec()));
  AnchorStore store;
  store.AddAnchor(root);
  StaticIssuerPool pool;
  // The older one goes in first, so plain insertion order would give the opposite result.
  pool.AddCert(older);
  pool.AddCert(newer);

  // Without exploring all paths the search would stop after the first valid one, and the second
  // candidate could not be seen.
  BuildOutcome outcome =
      Build(leaf, &store, {&pool}, RequiredPurpose::kAnyPurpose,
            DigestPolicy::kStrong,
            [](ChainBuilder& b) { b.SetExploreAllPaths(true); });
  ASSERT_EQ(outcome.candidates.size(), 2u);
  EXPECT_EQ(outcome.candidates[0]->certs[1].get(), newer.get());
  EXPECT_EQ(outcome.candidates[1]->certs[1].get(), older.get());
  // Both paths are valid, and the later one must not displace the first.
  EXPECT_EQ(outcome.best_index, 0u);
}

// A and B certify each other and neither is trusted. From Leaf the walk goes to A, then B, whose
// issuer is A again. That repeat has the same name and key as a certificate already on the path,
// so it is cut and the search ends with nothing to verify.
TEST(ChainBuilderTest, CrossSignedLoopEnds) {
  TestKey a_key, b_key, leaf_key;
  CertRef a = test::Decode(test::MakeCert("A", "B", a_key, b_key, CaSpec()));
  CertRef b = test::Decode(test::MakeCert("B", "A", b_key, a_key, CaSpec()));
  CertRef leaf =
      test::Decode(test::MakeCert("Leaf", "A", leaf_key, a_key, LeafSpec()));
  AnchorStore store;
  StaticIssuerPool pool;
  pool.AddCert(a);
  pool.AddCert(b);

  BuildOutcome outcome = Build(leaf, &store, {&pool});
  EXPECT_TRUE(outcome.candidates.empty());
  // No limit was set here, so the search ended by itself through the loop check.
  EXPECT_FALSE(outcome.exceeded_iteration_limit);

  // The same graph with a limit of 2, too few steps to exhaust it, so the run must report the
  // limit and not just an empty result.
  BuildOutcome limited =
      Build(leaf, &store, {&pool}, RequiredPurpose::kAnyPurpose,
            DigestPolicy::kStrong,
            [](ChainBuilder& builder) { builder.SetIterationLimit(2); });
  EXPECT_TRUE(limited.exceeded_iteration_limit);

  BuildOutcome late = Build(leaf, &store, {&pool}, RequiredPurpose::kAnyPurpose,
                            DigestPolicy::kStrong, [](ChainBuilder& builder) {
                              // A default TimeTicks is the zero tick, which has already passed, so
                              // the search stops before it yields a candidate.
                              builder.SetDeadline(base::TimeTicks());
                            });
  EXPECT_TRUE(late.exceeded_deadline);
  EXPECT_TRUE(late.candidates.empty());
}

// A distrusted certificate ends a path just as an anchor does. The path is still verified and
// recorded, so callers learn the reason for the refusal and do not merely see that no path was
// found.
TEST(ChainBuilderTest, DistrustedEndIsVerifiedAndInvalid) {
  TestKey root_key, leaf_key;
  CertRef root = test::Decode(
      test::MakeCert("Root", "Root", root_key, root_key, CaSpec()));
  CertRef leaf = test::Decode(
      test::MakeCert("Leaf", "Root", leaf_key, root_key, LeafSpec()));
  AnchorStore store;
  store.AddCertWithTrust(root, {TrustKind::kDistrusted});
  BuildOutcome outcome = Build(leaf, &store);
  ASSERT_EQ(outcome.candidates.size(), 1u);
  EXPECT_FALSE(outcome.HasValidPath());
  // With no valid path the first candidate tried is reported, here the only one.
  EXPECT_EQ(outcome.BestPathPossiblyInvalid(), outcome.candidates[0].get());
  EXPECT_TRUE(outcome.candidates[0]->issues.ContainsIssue(
      cert_issues::kDistrustedByTrustStore));
}

// A failed first candidate must not end the search. Both roots match the leaf's issuer name, but
// only one has the key that signed it.
TEST(ChainBuilderTest, SecondCandidateValid) {
  TestKey root_key, wrong_key, leaf_key;
  CertRef root = test::Decode(
      test::MakeCert("Root", "Root", root_key, root_key,
                     CaSpec(Validity({2020, 1, 1}, {2040, 1, 1}))));
  // Same name, later notBefore, so tried first; it did not sign the leaf.
  CertRef wrong = test::Decode(
      test::MakeCert("Root", "Root", wrong_key, wrong_key,
                     CaSpec(Validity({2021, 1, 1}, {2040, 1, 1}))));
  CertRef leaf = test::Decode(
      test::MakeCert("Leaf", "Root", leaf_key, root_key, LeafSpec()));
  AnchorStore store;
  store.AddAnchor(root);
  store.AddAnchor(wrong);

  // Must exist before Build() runs, since it counts only samples recorded after its construction.
  base::HistogramTester histograms;
  BuildOutcome outcome = Build(leaf, &store);
  ASSERT_EQ(outcome.candidates.size(), 2u);
  EXPECT_TRUE(outcome.candidates[0]->issues.ContainsIssue(
      cert_issues::kVerifySignedDataFailed));
  // The best index moves from the failed candidate 0 to the first valid one.
  EXPECT_EQ(outcome.best_index, 1u);
  EXPECT_EQ(outcome.BestValidPath(), outcome.candidates[1].get());
  // One sample for the whole run, with the value 2: the count is recorded once per Run() and not
  // once per candidate.
  histograms.ExpectUniqueSample(kIterationHistogram, 2, 1);
}

// Hands out its issuers one per GetNext from a query.
class SlowSource : public IssuerSource {
 public:
  // Returns nothing from the immediate lookup, so an issuer from here can reach the builder only
  // through the query path.
  explicit SlowSource(DecodedCertList certs) : certs_(std::move(certs)) {}
  void FindIssuersNow(const DecodedCert&, DecodedCertList*) override {}
  std::unique_ptr<IssuerQuery> StartIssuerQuery(const DecodedCert&) override {
    class Query : public IssuerQuery {
     public:
      explicit Query(DecodedCertList certs) : certs_(std::move(certs)) {}
      // Adds at most one certificate per call and moves on. Once all are handed out it adds
      // nothing, and a list left empty is how the caller sees the end.
      void GetNext(DecodedCertList* issuers) override {
        if (next_ < certs_.size()) {
          issuers->push_back(certs_[next_++]);
        }
      }

     private:
      DecodedCertList certs_;
      size_t next_ = 0;
    };
    // The query gets its own copy of the list and its own position, so several queries from one
    // source do not disturb each other.
    return std::make_unique<Query>(certs_);
  }

 private:
  DecodedCertList certs_;
};

// Inter is available only through the query, so a valid path proves that the builder turns to
// queries when immediate lookups give no issuer.
TEST(ChainBuilderTest, IssuersFromQueries) {
  const ThreeLevels chain;
  const CertRef& root = chain.root;
  const CertRef& inter = chain.inter;
  const CertRef& leaf = chain.leaf;
  AnchorStore store;
  store.AddAnchor(root);
  SlowSource slow({inter});
  BuildOutcome outcome = Build(leaf, &store, {&slow});
  EXPECT_TRUE(outcome.HasValidPath());
}

// Runs certificates read from files through the whole builder, so key, signature, validity,
// purpose and name constraint checks are seen as issues on the target. Some leaves appear twice
// with one input changed: leaf_sha1.der fails under strong digests and passes when SHA-1 is
// allowed, and leaf_server.der fails for client authentication but passes for server
// authentication.
TEST(ChainBuilderTest, KeyAndAlgorithmPolicyOnTheTestPki) {
  const struct {
    const char* leaf;
    const char* inter;  // Null: issued by the root directly.
    DigestPolicy digests;
    RequiredPurpose purpose;
    CertIssueId issue;  // Null: a valid path.
    const char* params;
  } cases[] = {
      {"leaf_p256.der", "inter_ec.der", DigestPolicy::kStrong,
       RequiredPurpose::kClientAuth, nullptr, nullptr},
      {"leaf_p384.der", "inter_ec.der", DigestPolicy::kStrong,
       RequiredPurpose::kClientAuth, nullptr, nullptr},
      {"leaf_pss.der", nullptr, DigestPolicy::kStrong,
       RequiredPurpose::kClientAuth, nullptr, nullptr},
      {"leaf_rsa2047.der", "inter_ec.der", DigestPolicy::kStrong,
       RequiredPurpose::kClientAuth, cert_issues::kRsaModulusTooSmall,
       "actual: 2047\nminimum: 2048"},
      // The cryptographic library cannot parse secp256k1 keys at all.
      {"leaf_k256.der", "inter_ec.der", DigestPolicy::kStrong,
       RequiredPurpose::kClientAuth, cert_issues::kFailedParsingSpki, nullptr},
      {"leaf_sha1.der", nullptr, DigestPolicy::kStrong,
       RequiredPurpose::kClientAuth,
       cert_issues::kUnacceptableSignatureAlgorithm, nullptr},
      {"leaf_sha1.der", nullptr, DigestPolicy::kAllowSha1,
       RequiredPurpose::kClientAuth, nullptr, nullptr},
      {"leaf_expired.der", "inter_ec.der", DigestPolicy::kStrong,
       RequiredPurpose::kClientAuth, cert_issues::kValidityFailedNotAfter,
       nullptr},
      {"leaf_server.der", "inter_ec.der", DigestPolicy::kStrong,
       RequiredPurpose::kClientAuth, cert_issues::kEkuLacksClientAuth, nullptr},
      {"leaf_server.der", "inter_ec.der", DigestPolicy::kStrong,
       RequiredPurpose::kServerAuth, nullptr, nullptr},
      {"leaf_nc_ok.der", "inter_nc.der", DigestPolicy::kStrong,
       RequiredPurpose::kClientAuth, nullptr, nullptr},
      {"leaf_nc_bad.der", "inter_nc.der", DigestPolicy::kStrong,
       RequiredPurpose::kClientAuth,
       cert_issues::kNotPermittedByNameConstraints, nullptr},
  };
  CertRef root = test::Decode(test::ReadTestPkiFile("root_rsa.der"));
  AnchorStore store;
  store.AddAnchor(root);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leaf);
    // A new pool per case, so an intermediate from an earlier row cannot complete a later path.
    StaticIssuerPool pool;
    if (c.inter) {
      pool.AddCert(test::Decode(test::ReadTestPkiFile(c.inter)));
    }
    BuildOutcome outcome = Build(test::Decode(test::ReadTestPkiFile(c.leaf)),
                                 &store, {&pool}, c.purpose, c.digests);
    ASSERT_FALSE(outcome.candidates.empty());
    // Gives the valid path when there is one and otherwise the first tried, so passing and failing
    // rows share this code. The assertion above keeps the pointer from being null.
    const ChainCandidate& best = *outcome.BestPathPossiblyInvalid();
    if (!c.issue) {
      EXPECT_TRUE(best.IsValid());
      continue;
    }
    EXPECT_FALSE(best.IsValid());
    // Certificates are listed target first, so entry 0 holds the leaf's issues. An error on the
    // intermediate would not satisfy the row.
    const CertIssueList& target = best.issues.per_certificate()[0];
    ASSERT_TRUE(target.ContainsIssue(c.issue));
    if (c.params) {
      // Parameters are compared only for the expected issue, as other issues on the leaf may carry
      // none. For the 2047-bit key the text holds the actual size and the minimum that Build()
      // sets.
      for (const CertIssue& issue : target.issues()) {
        if (issue.identifier == c.issue) {
          EXPECT_EQ(issue.params->DebugText(), c.params);
        }
      }
    }
  }
}

// Asks the policy directly, without a path. A null issue means the list must stay empty, which
// holds for accepted keys and also for a refusal that gives no reason.
TEST(BasicChainPolicyTest, Keys) {
  const struct {
    const char* name;
    bssl::UniquePtr<EVP_PKEY> key;
    bool allowed;
    CertIssueId issue;
  } cases[] = {
      {"P-256", test::GenerateEcKey(NID_X9_62_prime256v1), true, nullptr},
      {"P-384", test::GenerateEcKey(NID_secp384r1), true, nullptr},
      {"P-521", test::GenerateEcKey(NID_secp521r1), true, nullptr},
      {"P-224", test::GenerateEcKey(NID_secp224r1), false,
       cert_issues::kUnsupportedEcCurve},
      {"RSA 2048", test::GenerateRsaKey(2048), true, nullptr},
      {"RSA 1024", test::GenerateRsaKey(1024), false,
       cert_issues::kRsaModulusTooSmall},
      {"Ed25519", bssl::UniquePtr<EVP_PKEY>(EVP_PKEY_new()), false, nullptr},
  };
  BasicChainPolicy policy(2048, DigestPolicy::kStrong);
  // The rows own their keys through move-only pointers, so they are visited by reference.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CertIssueList issues;
    EXPECT_EQ(policy.PublicKeyAllowed(c.key.get(), &issues), c.allowed);
    if (c.issue) {
      EXPECT_TRUE(issues.ContainsIssue(c.issue));
    } else {
      EXPECT_TRUE(issues.empty());
    }
  }
}

// Compares the two digest policies side by side. For PSS the mask generation hash counts as well
// as the message hash: SHA-256 with a SHA-1 mask is refused by the strong policy. Allowing SHA-1
// opens neither MD5 nor DSA.
TEST(BasicChainPolicyTest, Algorithms) {
  BasicChainPolicy strong(2048, DigestPolicy::kStrong);
  BasicChainPolicy sha1(2048, DigestPolicy::kAllowSha1);
  const struct {
    const char* name;
    std::unique_ptr<SigAlgorithm> algorithm;
    bool strong_allows;
    bool sha1_allows;
  } cases[] = {
      {"ECDSA SHA-256", SigAlgorithm::Ecdsa(HashId::kSha256), true, true},
      {"RSA SHA-1", SigAlgorithm::RsaPkcs1(HashId::kSha1), false, true},
      {"RSA MD5", SigAlgorithm::RsaPkcs1(HashId::kMd5), false, false},
      {"PSS with SHA-1 MGF1",
       SigAlgorithm::RsaPss(HashId::kSha256, HashId::kSha1, 32), false, true},
      {"PSS SHA-512",
       SigAlgorithm::RsaPss(HashId::kSha512, HashId::kSha512, 64), true, true},
      {"DSA", SigAlgorithm::Dsa(HashId::kSha256), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CertIssueList issues;
    EXPECT_EQ(strong.SignatureAlgorithmAllowed(*c.algorithm, &issues),
              c.strong_allows);
    EXPECT_EQ(sha1.SignatureAlgorithmAllowed(*c.algorithm, &issues),
              c.sha1_allows);
    // Both calls share one list, and it stays empty even after a refusal: the policy only answers
    // yes or no for algorithms, unlike for keys, where it can add an issue.
    EXPECT_TRUE(issues.empty());
  }
}

}  // namespace
}  // namespace net
