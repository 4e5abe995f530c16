// Builds certification paths from a target certificate up to a certificate
// of known trust, depth first and best candidates first, verifying each
// candidate and stopping at the first valid one.

#ifndef NET_CERT_CHAIN_BUILDER_H_
#define NET_CERT_CHAIN_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "base/time/time.h"
#include "net/cert/issuer_source.h"
#include "net/cert/verify_chain.h"

namespace net {

// One candidate path and the result of verifying it.
struct ChainCandidate {
  ChainCandidate();
  ~ChainCandidate();

  // The last certificate when it is an anchor; otherwise null.
  const DecodedCert* TrustedCert() const;
  // Ends in an anchor and carries no high-severity issue.
  bool IsValid() const;

  DecodedCertList certs;  // Target first.
  CertTrust last_cert_trust;
  PolicySet user_constrained_policy_set;
  PathIssueLists issues;
};

struct BuildOutcome {
  BuildOutcome();
  BuildOutcome(BuildOutcome&&);
  BuildOutcome& operator=(BuildOutcome&&);
  ~BuildOutcome();

  bool HasValidPath() const;
  const ChainCandidate* BestValidPath() const;
  // Without a valid path, the first candidate tried.
  const ChainCandidate* BestPathPossiblyInvalid() const;

  std::unique_ptr<BuildAnnotations> annotations;
  std::vector<std::unique_ptr<ChainCandidate>> candidates;  // In order tried.
  size_t best_index = 0;
  bool exceeded_iteration_limit = false;
  bool exceeded_deadline = false;
};

// A candidate issuer and the order it is tried in.
struct IssuerEntry {
  base::scoped_refptr<DecodedCert> cert;
  CertTrust trust;
  int32_t preference = 0;  // Lower is tried first.
};

// Hands out the candidate issuers of one certificate on the current path.
class IssuerWalker {
 public:
  IssuerWalker(base::scoped_refptr<DecodedCert> cert,
               const std::vector<IssuerSource*>* sources,
               TrustSource* trust_source, BuildAnnotations* annotations);
  ~IssuerWalker();

  // False when every issuer was handed out.
  bool Next(IssuerEntry* out);

  const DecodedCert& cert() const { return *cert_; }
  const base::scoped_refptr<DecodedCert>& shared_cert() const { return cert_; }

 private:
  void AddIssuers(const DecodedCertList& issuers);
  bool HasUnreturned() const { return next_index_ < issuers_.size(); }

  const base::scoped_refptr<DecodedCert> cert_;
  const std::vector<IssuerSource*>* const sources_;
  TrustSource* const trust_source_;
  BuildAnnotations* const annotations_;
  std::vector<IssuerEntry> issuers_;
  size_t next_index_ = 0;
  bool needs_sort_ = false;
  // DER of every issuer added; views into certificates |issuers_| holds.
  std::unordered_set<std::string_view> seen_issuers_;
  bool did_initial_query_ = false;
  bool did_async_query_ = false;
  std::vector<std::unique_ptr<IssuerQuery>> queries_;
  size_t next_query_ = 0;
};

// Enumerates paths depth first, cutting loops by subject, subjectAltName
// and key.
class PathWalker {
 public:
  PathWalker(base::scoped_refptr<DecodedCert> target, TrustSource* trust_source,
             BuildAnnotations* annotations);
  ~PathWalker();

  void AddIssuerSource(IssuerSource* source) { sources_.push_back(source); }

  // The next path into |certs| and |trust|; false when there is none, the
  // deadline passed or |*iterations| exceeded |max_iteration_count| (0 is
  // unlimited).
  bool NextPath(DecodedCertList* certs, CertTrust* trust,
                std::optional<base::TimeTicks> deadline, uint32_t* iterations,
                uint32_t max_iteration_count);

 private:
  using PathLoopKey =
      std::tuple<std::string_view, std::string_view, std::string_view>;
  static PathLoopKey LoopKeyOf(const DecodedCert& cert);

  IssuerEntry next_issuer_;
  std::vector<std::unique_ptr<IssuerWalker>> path_;
  std::set<PathLoopKey> path_keys_;
  std::vector<IssuerSource*> sources_;
  TrustSource* const trust_source_;
  BuildAnnotations* const annotations_;
};

class ChainBuilder {
 public:
  // |trust_source| and |hooks| must outlive the builder; the trust source is
  // also the first issuer source.
  ChainBuilder(base::scoped_refptr<DecodedCert> target,
               TrustSource* trust_source, ChainPolicyHooks* hooks,
               const DerTime& time, RequiredPurpose purpose,
               InitialExplicitPolicy initial_explicit_policy,
               const PolicySet& user_initial_policy_set,
               InitialPolicyMappingInhibit initial_policy_mapping_inhibit,
               InitialAnyPolicyInhibit initial_any_policy_inhibit);
  ChainBuilder(const ChainBuilder&) = delete;
  ChainBuilder& operator=(const ChainBuilder&) = delete;
  ~ChainBuilder();

  // Asked after the trust source, in the order added.
  void AddIssuerSource(IssuerSource* source);
  // Bounds for searches over outside input; 0 and none are unlimited.
  void SetIterationLimit(uint32_t max_iteration_count);
  void SetDeadline(base::TimeTicks deadline);
  // Keeps verifying after the first valid path.
  void SetExploreAllPaths(bool explore_all_paths);

  // Once per builder.
  BuildOutcome Run();

 private:
  void AddCandidate(std::unique_ptr<ChainCandidate> candidate, bool valid);

  BuildOutcome outcome_;
  PathWalker walker_;
  ChainPolicyHooks* const hooks_;
  const DerTime time_;
  const RequiredPurpose purpose_;
  const InitialExplicitPolicy initial_explicit_policy_;
  const PolicySet user_initial_policy_set_;
  const InitialPolicyMappingInhibit initial_policy_mapping_inhibit_;
  const InitialAnyPolicyInhibit initial_any_policy_inhibit_;
  uint32_t max_iteration_count_ = 0;
  std::optional<base::TimeTicks> deadline_;
  bool explore_all_paths_ = false;
};

}  // namespace net

#endif  // NET_CERT_CHAIN_BUILDER_H_
