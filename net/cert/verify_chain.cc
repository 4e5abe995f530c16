/*
 * Walks a certification path from the trust anchor at the end of the list down to the target at
 * index 0 and records problems as issues. Run seeds the counters and the policy level, and
 * ProcessAnchor supplies the first issuer name and key. BasicProcessing checks a certificate
 * against the state its issuer left; PrepareForNext then makes that certificate the issuer for the
 * next step, while WrapUp finishes the target. Validity, name and policy errors let the walk go
 * on, so one run can report several; a failed signature, a refused algorithm or an untrusted
 * anchor ends it.
 */
#include "net/cert/verify_chain.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "net/cert/cert_issue_ids.h"
#include "net/cert/cert_oids.h"
#include "net/cert/verify_signed_data.h"

namespace net {
namespace {

const DerSpan kAnyPolicy(kOidAnyPolicy);

// One node of the current depth of the valid policy tree.
struct PolicyNode {
  // The policy that Run reports for this node. A mapping changes expected_policy_set and leaves
  // this alone.
  DerSpan root_policy;
  // The policy as the current certificate names it; below a mapping it can differ from
  // root_policy.
  DerSpan valid_policy;
  // What the next certificate has to list to continue this node: the policy itself, until a
  // mapping replaces it.
  PolicySet expected_policy_set;
};

using PolicyLevel = std::vector<PolicyNode>;

// Adds a child of |parent|. Under an anyPolicy root the child becomes its own root, so A found
// there gets root A; any other root is inherited, so B reached by a mapping from A keeps root A.
void AddNode(const PolicyNode& parent, DerSpan policy, PolicySet expected,
             PolicyLevel* level) {
  level->push_back(
      {parent.root_policy == kAnyPolicy ? policy : parent.root_policy, policy,
       std::move(expected)});
}

void AddNode(const PolicyNode& parent, DerSpan policy, PolicyLevel* level) {
  AddNode(parent, policy, PolicySet{policy}, level);
}

bool HasEku(const DecodedCert& cert, const uint8_t* oid, size_t length) {
  const DerSpan wanted(oid, length);
  return std::find(cert.extended_key_usage().begin(),
                   cert.extended_key_usage().end(),
                   wanted) != cert.extended_key_usage().end();
}

// Takes the length from the array type, so an OID and its length cannot disagree.
template <size_t N>
bool HasEku(const DecodedCert& cert, const uint8_t (&oid)[N]) {
  return HasEku(cert, oid, N);
}

// An absent extension or anyExtendedKeyUsage permits the purpose. This runs on intermediates and
// on an anchor with constraints too, so an issuer's EKU also limits the path below it.
void CheckExtendedKeyUsage(const DecodedCert& cert, RequiredPurpose purpose,
                           CertIssueList* issues) {
  if (purpose == RequiredPurpose::kAnyPurpose ||
      !cert.has_extended_key_usage() || HasEku(cert, kOidAnyExtendedKeyUsage)) {
    return;
  }
  if (purpose == RequiredPurpose::kClientAuth) {
    if (!HasEku(cert, kOidClientAuth)) {
      issues->AddError(cert_issues::kEkuLacksClientAuth);
    }
    return;
  }
  if (HasEku(cert, kOidServerAuth)) {
    return;
  }
  // Gated crypto leaves a warning in any case. It replaces server auth only on a CA certificate
  // signed with RSA PKCS #1 and SHA-1; otherwise control falls through and the error joins the
  // warning.
  if (HasEku(cert, kOidServerGatedCrypto)) {
    issues->AddWarning(cert_issues::kEkuLacksServerAuthButHasGatedCrypto);
    const SigAlgorithm& algorithm = cert.signature_algorithm();
    if (cert.has_basic_constraints() && cert.basic_constraints().is_ca &&
        algorithm.kind() == SigKind::kRsaPkcs1 &&
        algorithm.digest() == HashId::kSha1) {
      return;
    }
  }
  issues->AddError(cert_issues::kEkuLacksServerAuth);
}

bool IsHandledCritical(const ExtensionEntry& extension) {
  // An OID belongs here only if the verifier acts on the extension: a listed one no longer raises
  // an issue when it is critical.
  static const DerSpan kHandled[] = {
      DerSpan(kOidBasicConstraints),  DerSpan(kOidKeyUsage),
      DerSpan(kOidExtKeyUsage),       DerSpan(kOidNameConstraints),
      DerSpan(kOidSubjectAltName),    DerSpan(kOidPolicyMappings),
      DerSpan(kOidPolicyConstraints), DerSpan(kOidInhibitAnyPolicy),
  };
  if (std::find(std::begin(kHandled), std::end(kHandled), extension.oid) !=
      std::end(kHandled)) {
    return true;
  }
  if (extension.oid == DerSpan(kOidCertificatePolicies)) {
    // Only policies whose qualifiers this verifier understands are handled.
    std::vector<DerSpan> policies;
    // The parsed list is dropped; ProcessPolicies reads the policies from the certificate itself.
    return ParseCertPoliciesValue(extension.value, true, &policies, nullptr);
  }
  return false;
}

void CheckNoUnhandledCritical(const DecodedCert& cert, CertIssueList* issues) {
  for (const auto& [oid, extension] : cert.extensions()) {
    if (extension.critical && !IsHandledCritical(extension)) {
      issues->AddError(
          cert_issues::kUnconsumedCriticalExtension,
          TwoDerParams("oid", extension.oid, "value", extension.value));
    }
  }
}

// Returns null only when the key does not parse. A key the hook refuses is still returned after
// the error, so the signature made with it is checked as well.
bssl::UniquePtr<EVP_PKEY> ParseAndCheckPublicKey(DerSpan spki,
                                                 ChainPolicyHooks* hooks,
                                                 CertIssueList* issues) {
  bssl::UniquePtr<EVP_PKEY> key;
  if (!ParsePublicKey(spki, &key)) {
    issues->AddError(cert_issues::kFailedParsingSpki);
    return nullptr;
  }
  if (!hooks->PublicKeyAllowed(key.get(), issues)) {
    issues->AddError(cert_issues::kUnacceptablePublicKey);
  }
  return key;
}

// The state of one run over a path.
class ChainVerifier {
 public:
  ChainVerifier(const DecodedCertList& certs, ChainPolicyHooks* hooks,
                const DerTime& time, RequiredPurpose purpose,
                PathIssueLists* issues)
      : certs_(certs),
        hooks_(hooks),
        time_(time),
        purpose_(purpose),
        issues_(issues) {}

  void Run(const CertTrust& last_cert_trust,
           InitialExplicitPolicy initial_explicit_policy,
           const PolicySet& user_initial_policy_set,
           InitialPolicyMappingInhibit initial_policy_mapping_inhibit,
           InitialAnyPolicyInhibit initial_any_policy_inhibit,
           PolicySet* user_constrained_policy_set);

 private:
  CertIssueList* IssuesFor(size_t index) { return &issues_->ForCert(index); }

  // False when the trust setting rules the certificate out as an anchor. A bad key only records an
  // error and the run continues.
  bool ProcessAnchor(const DecodedCert& cert, const CertTrust& trust,
                     CertIssueList* issues);
  // False when the run must stop.
  bool BasicProcessing(const DecodedCert& cert, bool is_target,
                       CertIssueList* issues);
  // Uses the counters as the issuer left them, so it has to run before PrepareForNext or WrapUp
  // changes them.
  void ProcessPolicies(const DecodedCert& cert, bool is_target,
                       CertIssueList* issues);
  void PrepareForNext(const DecodedCert& cert, CertIssueList* issues);
  void ApplyPolicyMappings(const DecodedCert& cert, CertIssueList* issues);
  void WrapUp(const DecodedCert& cert, CertIssueList* issues);

  // References and raw pointers to the caller's objects, so a verifier must not outlive the call
  // that made it.
  const DecodedCertList& certs_;
  ChainPolicyHooks* const hooks_;
  const DerTime time_;
  const RequiredPurpose purpose_;
  PathIssueLists* const issues_;

  // Only the deepest level is kept, since a node carries its root with it. Once empty it stays
  // empty: both methods that add nodes start from existing ones.
  PolicyLevel level_;
  // This and the next two count the certificates that may still pass before their rule applies; 0
  // means it applies now. After Run has set them they are only ever lowered.
  size_t explicit_policy_ = 0;
  size_t inhibit_any_policy_ = 0;
  size_t policy_mapping_ = 0;
  // How many more intermediates that are not self-issued may follow.
  size_t max_path_length_ = 0;
  // Null when the issuer's key did not parse. The signature check is then skipped, but the issuer
  // already carries kFailedParsingSpki.
  bssl::UniquePtr<EVP_PKEY> working_public_key_;
  // A view, so the name it refers to has to stay alive until the next certificate has been
  // compared.
  std::string_view working_issuer_name_;
  // Grows on the way down and is never trimmed: a name has to satisfy the constraints of each
  // issuer recorded above it.
  std::vector<const NameConstraintSet*> name_constraints_;
};

void ChainVerifier::Run(
    const CertTrust& last_cert_trust,
    InitialExplicitPolicy initial_explicit_policy,
    const PolicySet& user_initial_policy_set,
    InitialPolicyMappingInhibit initial_policy_mapping_inhibit,
    InitialAnyPolicyInhibit initial_any_policy_inhibit,
    PolicySet* user_constrained_policy_set) {
  if (certs_.empty()) {
    issues_->ForPath().AddError(cert_issues::kChainIsEmpty);
    return;
  }
  if (certs_.size() == 1) {
    // A trusted certificate alone is never a valid path.
    issues_->ForPath().AddError(cert_issues::kChainIsLength1);
    return;
  }
  const size_t n = certs_.size();
  // The user's policies form the root level. An empty set leaves the level empty for the whole
  // run.
  for (DerSpan policy : user_initial_policy_set) {
    level_.push_back({policy, policy, PolicySet{policy}});
  }
  // Starting at n keeps a rule from taking effect by counting alone: with n = 3, PrepareForNext
  // lowers explicit_policy_ to 2 and WrapUp to 1. Starting at 0 applies it from the first
  // certificate below the anchor.
  explicit_policy_ =
      initial_explicit_policy == InitialExplicitPolicy::kTrue ? 0 : n;
  inhibit_any_policy_ =
      initial_any_policy_inhibit == InitialAnyPolicyInhibit::kTrue ? 0 : n;
  policy_mapping_ =
      initial_policy_mapping_inhibit == InitialPolicyMappingInhibit::kTrue ? 0
                                                                           : n;
  // More than the path can use up: with n = 3 the limit is 2 and the one intermediate takes 1.
  max_path_length_ = n - 1;

  if (!ProcessAnchor(*certs_[n - 1], last_cert_trust, IssuesFor(n - 1))) {
    return;
  }
  // Starts just below the anchor. Testing before the decrement keeps the unsigned index from
  // wrapping; n = 3 visits 1, then 0.
  for (size_t i = n - 1; i-- > 0;) {
    const DecodedCert& cert = *certs_[i];
    const bool is_target = i == 0;
    CertIssueList* issues = IssuesFor(i);
    if (!BasicProcessing(cert, is_target, issues)) {
      return;
    }
    if (is_target) {
      WrapUp(cert, issues);
    } else {
      PrepareForNext(cert, issues);
    }
  }

  // Reached only after the target was processed; an early return leaves the caller's set as it
  // was.
  if (user_constrained_policy_set) {
    user_constrained_policy_set->clear();
    for (const PolicyNode& node : level_) {
      user_constrained_policy_set->insert(node.root_policy);
    }
    // anyPolicy covers the specific policies beside it, so {A, anyPolicy} is reported as
    // {anyPolicy}.
    if (user_constrained_policy_set->size() > 1 &&
        user_constrained_policy_set->count(kAnyPolicy)) {
      *user_constrained_policy_set = {kAnyPolicy};
    }
  }
}

// The anchor's signature and validity period are not checked, and its extensions count only for
// kAnchorWithConstraints.
bool ChainVerifier::ProcessAnchor(const DecodedCert& cert,
                                  const CertTrust& trust,
                                  CertIssueList* issues) {
  switch (trust.kind) {
    case TrustKind::kDistrusted:
      issues->AddError(cert_issues::kDistrustedByTrustStore);
      return false;
    case TrustKind::kUnspecified:
      issues->AddError(cert_issues::kCertIsNotTrustAnchor);
      return false;
    case TrustKind::kAnchorWithConstraints:
      CheckExtendedKeyUsage(cert, purpose_, issues);
      if (cert.name_constraints()) {
        name_constraints_.push_back(cert.name_constraints());
      }
      if (cert.has_basic_constraints() &&
          cert.basic_constraints().has_path_len) {
        // A replacement, not a minimum: the anchor's own constraint holds.
        max_path_length_ = cert.basic_constraints().path_len;
      }
      CheckNoUnhandledCritical(cert, issues);
      break;
    case TrustKind::kAnchor:
      break;
  }
  // Done for both kinds of anchor, because the next certificate's signature and issuer are checked
  // against these two values.
  working_public_key_ =
      ParseAndCheckPublicKey(cert.tbs().spki_der, hooks_, issues);
  working_issuer_name_ = cert.normalized_subject();
  return true;
}

bool ChainVerifier::BasicProcessing(const DecodedCert& cert, bool is_target,
                                    CertIssueList* issues) {
  bool stop = false;
  // Different bytes for the same algorithm, such as NULL parameters in one place and none in the
  // other, give a warning. Different algorithms give an error and end the run, though only after
  // the next two checks have had their say.
  if (cert.signature_algorithm_der() != cert.tbs().signature_algorithm_der) {
    const bool equivalent = SigAlgorithmsEquivalent(
        cert.signature_algorithm_der(), cert.tbs().signature_algorithm_der);
    issues->Add(
        equivalent ? IssueSeverity::kWarning : IssueSeverity::kHigh,
        equivalent ? cert_issues::kSignatureAlgorithmsDifferentEncoding
                   : cert_issues::kSignatureAlgorithmMismatch,
        TwoDerParams("Certificate.algorithm", cert.signature_algorithm_der(),
                     "TBSCertificate.signature",
                     cert.tbs().signature_algorithm_der));
    stop = !equivalent;
  }
  if (!hooks_->SignatureAlgorithmAllowed(cert.signature_algorithm(), issues)) {
    issues->AddError(cert_issues::kUnacceptableSignatureAlgorithm);
    stop = true;
  }
  // Returning at once means that no field under a failed signature is examined further.
  if (working_public_key_ &&
      !VerifySignedData(cert.signature_algorithm(), cert.tbs_der(),
                        cert.signature_value(), working_public_key_.get())) {
    issues->AddError(cert_issues::kVerifySignedDataFailed);
    return false;
  }
  if (stop) {
    return false;
  }

  // Both ends are inclusive: a time equal to notBefore or notAfter passes.
  if (DerTimeLess(time_, cert.tbs().validity_not_before)) {
    issues->AddError(cert_issues::kValidityFailedNotBefore);
  }
  if (DerTimeLess(cert.tbs().validity_not_after, time_)) {
    issues->AddError(cert_issues::kValidityFailedNotAfter);
  }
  if (cert.normalized_issuer() != working_issuer_name_) {
    issues->AddError(cert_issues::kSubjectDoesNotMatchIssuer);
  }
  // A self-issued intermediate is exempt, a self-issued target is not. The certificate's own
  // constraints are not in the list yet; PrepareForNext adds them afterwards.
  if (!name_constraints_.empty() && (is_target || !cert.IsSelfIssued())) {
    DerSpan subject;
    SequenceContents(cert.tbs().subject_der, &subject);
    for (const NameConstraintSet* constraints : name_constraints_) {
      constraints->CheckCertificate(subject, cert.subject_alt_names(), issues);
    }
  }
  ProcessPolicies(cert, is_target, issues);
  CheckExtendedKeyUsage(cert, purpose_, issues);
  return true;
}

// Replaces the issuer's nodes in level_ with those for |cert|. A certificate without the policies
// extension empties the level.
void ChainVerifier::ProcessPolicies(const DecodedCert& cert, bool is_target,
                                    CertIssueList* issues) {
  if (!cert.has_policy_oids()) {
    level_.clear();
  } else if (!level_.empty()) {
    // Moved to a local because AddNode fills level_ while the parents are still being read;
    // any_previous points into this local.
    const PolicyLevel previous = std::move(level_);
    level_.clear();
    const PolicyNode* any_previous = nullptr;
    for (const PolicyNode& node : previous) {
      if (node.valid_policy == kAnyPolicy) {
        any_previous = &node;
        break;
      }
    }
    bool lists_any_policy = false;
    for (DerSpan policy : cert.policy_oids()) {
      if (policy == kAnyPolicy) {
        lists_any_policy = true;
        continue;
      }
      // A specific policy is attached to the nodes that expect it and falls back to the anyPolicy
      // node only when none does. If the previous level is just anyPolicy, listing A gives one
      // node with root A.
      bool matched = false;
      for (const PolicyNode& node : previous) {
        if (node.expected_policy_set.count(policy)) {
          AddNode(node, policy, &level_);
          matched = true;
        }
      }
      if (!matched && any_previous) {
        AddNode(*any_previous, policy, &level_);
      }
    }
    // Continues expected policies that were not listed by name: if the issuer's nodes expect A and
    // B and the certificate lists A and anyPolicy, B is added here. Once inhibit_any_policy_ is 0,
    // only a self-issued intermediate gets this.
    if (lists_any_policy &&
        (inhibit_any_policy_ > 0 || (!is_target && cert.IsSelfIssued()))) {
      PolicySet present;
      for (const PolicyNode& node : level_) {
        present.insert(node.valid_policy);
      }
      for (const PolicyNode& node : previous) {
        for (DerSpan expected : node.expected_policy_set) {
          if (present.insert(expected).second) {
            AddNode(node, expected, &level_);
          }
        }
      }
    }
  }
  // An empty level is tolerated as long as explicit_policy_ is above 0.
  if (explicit_policy_ == 0 && level_.empty()) {
    issues->AddError(cert_issues::kNoValidPolicy);
  }
}

void ChainVerifier::ApplyPolicyMappings(const DecodedCert& cert,
                                        CertIssueList* issues) {
  for (const PolicyMappingPair& mapping : cert.policy_mappings()) {
    if (mapping.issuer_domain_policy == kAnyPolicy ||
        mapping.subject_domain_policy == kAnyPolicy) {
      // With the level empty, the code below finds no node to change and no anyPolicy node to
      // extend, so it stays empty.
      level_.clear();
      issues->AddError(cert_issues::kPolicyMappingAnyPolicy);
    }
  }
  if (policy_mapping_ > 0) {
    // A copy, because AddNode below appends to level_ and may move its nodes.
    std::optional<PolicyNode> any_node;
    for (const PolicyNode& node : level_) {
      if (node.valid_policy == kAnyPolicy) {
        any_node = node;
        break;
      }
    }
    // Grouped first, so that A mapped to B and also to C expects {B, C} and not just the last
    // pair's policy.
    std::map<DerSpan, PolicySet> groups;
    for (const PolicyMappingPair& mapping : cert.policy_mappings()) {
      groups[mapping.issuer_domain_policy].insert(
          mapping.subject_domain_policy);
    }
    for (const auto& [issuer_policy, subject_policies] : groups) {
      bool matched = false;
      for (PolicyNode& node : level_) {
        if (node.valid_policy == issuer_policy) {
          node.expected_policy_set = subject_policies;
          matched = true;
        }
      }
      // The issuer policy was covered only by anyPolicy, so it gets its own node that expects the
      // mapped policies.
      if (!matched && any_node) {
        AddNode(*any_node, issuer_policy, subject_policies, &level_);
      }
    }
  } else {
    // Mapping is inhibited: a mapped policy is dropped instead of being translated.
    for (const PolicyMappingPair& mapping : cert.policy_mappings()) {
      std::erase_if(level_, [&](const PolicyNode& node) {
        return node.valid_policy == mapping.issuer_domain_policy;
      });
    }
  }
}

// The order of steps matters. Mappings use policy_mapping_ before it is lowered. Counters are
// lowered before this certificate's own limits are applied, so a limit of 0 binds the very next
// certificate. Likewise, this certificate uses up path length before its own path_len can tighten
// the rest.
void ChainVerifier::PrepareForNext(const DecodedCert& cert,
                                   CertIssueList* issues) {
  if (cert.has_policy_mappings()) {
    ApplyPolicyMappings(cert, issues);
  }
  working_issuer_name_ = cert.normalized_subject();
  working_public_key_ =
      ParseAndCheckPublicKey(cert.tbs().spki_der, hooks_, issues);
  if (cert.name_constraints()) {
    name_constraints_.push_back(cert.name_constraints());
  }
  const bool self_issued = cert.IsSelfIssued();
  if (!self_issued) {
    for (size_t* counter :
         {&explicit_policy_, &policy_mapping_, &inhibit_any_policy_}) {
      if (*counter > 0) {
        --*counter;
      }
    }
  }
  // Limits can only tighten: with a counter at 2, a value of 5 is ignored and 0 takes effect.
  if (cert.has_policy_constraints()) {
    const PolicyConstraintsInfo& constraints = cert.policy_constraints();
    if (constraints.has_require_explicit_policy &&
        constraints.require_explicit_policy < explicit_policy_) {
      explicit_policy_ = constraints.require_explicit_policy;
    }
    if (constraints.has_inhibit_policy_mapping &&
        constraints.inhibit_policy_mapping < policy_mapping_) {
      policy_mapping_ = constraints.inhibit_policy_mapping;
    }
  }
  if (cert.has_inhibit_any_policy() &&
      cert.inhibit_any_policy() < inhibit_any_policy_) {
    inhibit_any_policy_ = cert.inhibit_any_policy();
  }
  if (!cert.has_basic_constraints()) {
    issues->AddError(cert_issues::kMissingBasicConstraints);
  } else if (!cert.basic_constraints().is_ca) {
    issues->AddError(cert_issues::kBasicConstraintsIndicatesNotCa);
  }
  // The target never comes here, so a limit of 0 still allows a leaf directly below.
  if (!self_issued) {
    if (max_path_length_ == 0) {
      issues->AddError(cert_issues::kMaxPathLengthViolated);
    } else {
      --max_path_length_;
    }
  }
  // An absent path length sets no limit and must not be read as 0.
  if (cert.has_basic_constraints() && cert.basic_constraints().has_path_len &&
      cert.basic_constraints().path_len < max_path_length_) {
    max_path_length_ = cert.basic_constraints().path_len;
  }
  // An absent keyUsage restricts nothing.
  if (cert.has_key_usage() &&
      !cert.key_usage().AssertsBit(kKeyUsageKeyCertSign)) {
    issues->AddError(cert_issues::kKeyCertSignBitNotSet);
  }
  CheckNoUnhandledCritical(cert, issues);
}

void ChainVerifier::WrapUp(const DecodedCert& cert, CertIssueList* issues) {
  // Unlike in PrepareForNext, a self-issued target counts too.
  if (explicit_policy_ > 0) {
    --explicit_policy_;
  }
  // Only 0 matters here, as no later certificate is left for a larger value to count down on.
  if (cert.has_policy_constraints() &&
      cert.policy_constraints().has_require_explicit_policy &&
      cert.policy_constraints().require_explicit_policy == 0) {
    explicit_policy_ = 0;
  }
  CheckNoUnhandledCritical(cert, issues);
  // Repeats the test of ProcessPolicies because explicit_policy_ may have reached 0 since, from 1
  // or through the target's own constraint.
  if (explicit_policy_ == 0 && level_.empty()) {
    issues->AddError(cert_issues::kNoValidPolicy);
  }
  const bool has_key_cert_sign =
      cert.has_key_usage() && cert.key_usage().AssertsBit(kKeyUsageKeyCertSign);
  // One CA trait is enough to demand a consistent set. keyCertSign without basicConstraints is an
  // error, as is a path length with cA false; cA TRUE without keyUsage passes.
  const bool looks_like_ca = (cert.has_basic_constraints() &&
                              (cert.basic_constraints().is_ca ||
                               cert.basic_constraints().has_path_len)) ||
                             has_key_cert_sign;
  if (looks_like_ca) {
    const bool consistent = cert.has_basic_constraints() &&
                            cert.basic_constraints().is_ca &&
                            (!cert.has_key_usage() || has_key_cert_sign);
    if (!consistent) {
      issues->AddError(cert_issues::kTargetCertShouldNotBeCa);
    }
  }
  // Nothing more is verified with this key; the call is made for the issues it records.
  ParseAndCheckPublicKey(cert.tbs().spki_der, hooks_, issues);
}

}  // namespace

void VerifyChain(const DecodedCertList& certs, const CertTrust& last_cert_trust,
                 ChainPolicyHooks* hooks, const DerTime& time,
                 RequiredPurpose purpose,
                 InitialExplicitPolicy initial_explicit_policy,
                 const PolicySet& user_initial_policy_set,
                 InitialPolicyMappingInhibit initial_policy_mapping_inhibit,
                 InitialAnyPolicyInhibit initial_any_policy_inhibit,
                 PolicySet* user_constrained_policy_set,
                 PathIssueLists* issues) {
  ChainVerifier verifier(certs, hooks, time, purpose, issues);
  verifier.Run(last_cert_trust, initial_explicit_policy,
               user_initial_policy_set, initial_policy_mapping_inhibit,
               initial_any_policy_inhibit, user_constrained_policy_set);
}

}  // namespace net
