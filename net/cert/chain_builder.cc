/*
 * Searches depth first for certificate paths from a target to an anchor and verifies each one
 * found. ChainBuilder::Run asks PathWalker for the next path, passes it to VerifyChain and the
 * policy hooks, and collects the candidates in a BuildOutcome. PathWalker keeps a stack of
 * IssuerWalkers, one per certificate on the current path, and each of those hands out the possible
 * issuers of its certificate in order of preference. The stack persists between calls, so a search
 * resumes where the last path ended.
 */
#include "net/cert/chain_builder.h"

#include <algorithm>
#include <utility>

#include "base/metrics/histogram_functions.h"

namespace net {
namespace {

// The key-identifier relation between a certificate and a candidate issuer.
enum class KeyIdMatch { kMatch = 0, kUnknown = 1, kMismatch = 2 };

KeyIdMatch KeyIdRelation(const DecodedCert& cert, const DecodedCert& issuer) {
  const auto& aki = cert.authority_key_identifier();
  const auto& ski = issuer.subject_key_identifier();
  // A missing identifier on either side proves nothing, so it ranks between a match and a
  // mismatch.
  if (!aki || !aki->key_identifier || !ski) {
    return KeyIdMatch::kUnknown;
  }
  return *aki->key_identifier == *ski ? KeyIdMatch::kMatch
                                      : KeyIdMatch::kMismatch;
}

// Lower values are tried first. An anchor with a mismatched key identifier scores 4, behind an
// unspecified issuer with unknown relation (3) but ahead of an unspecified mismatch (5).
// Distrusted issuers score 6 to 8 and so come last.
int32_t Preference(const CertTrust& trust, KeyIdMatch match) {
  // Rows: anchors, unspecified, distrusted; columns: KeyIdMatch.
  static constexpr int32_t kTable[3][3] = {{0, 1, 4}, {2, 3, 5}, {6, 7, 8}};
  size_t row = 1;
  if (trust.IsAnchor()) {
    row = 0;
  } else if (trust.kind == TrustKind::kDistrusted) {
    row = 2;
  }
  return kTable[row][static_cast<size_t>(match)];
}

// The operands are swapped in the time comparisons, so the later notBefore sorts first, then the
// later notAfter. Equal entries compare as neither less, which leaves their order to the stable
// sort.
bool IssuerOrderLess(const IssuerEntry& a, const IssuerEntry& b) {
  if (a.preference != b.preference) {
    return a.preference < b.preference;
  }
  const TbsFields& ta = a.cert->tbs();
  const TbsFields& tb = b.cert->tbs();
  if (ta.validity_not_before != tb.validity_not_before) {
    return DerTimeLess(tb.validity_not_before, ta.validity_not_before);
  }
  return DerTimeLess(tb.validity_not_after, ta.validity_not_after);
}

constexpr char kIterationHistogram[] =
    "Net.CertVerifier.PathBuilderIterationCount";

}  // namespace

ChainCandidate::ChainCandidate() = default;
ChainCandidate::~ChainCandidate() = default;

// Null for a path that ended at a distrusted certificate, so such a candidate can never be valid.
const DecodedCert* ChainCandidate::TrustedCert() const {
  if (certs.empty() || !last_cert_trust.IsAnchor()) {
    return nullptr;
  }
  return certs.back().get();
}

bool ChainCandidate::IsValid() const {
  return TrustedCert() && !issues.ContainsHighSeverity();
}

// The annotations live on the heap, so their address survives a move of the outcome; the walker
// holds a raw pointer to them.
BuildOutcome::BuildOutcome()
    : annotations(std::make_unique<BuildAnnotations>()) {}
BuildOutcome::BuildOutcome(BuildOutcome&&) = default;
BuildOutcome& BuildOutcome::operator=(BuildOutcome&&) = default;
BuildOutcome::~BuildOutcome() = default;

// Any index outside the candidates, as with an empty list, gives null.
const ChainCandidate* BuildOutcome::BestPathPossiblyInvalid() const {
  return best_index < candidates.size() ? candidates[best_index].get()
                                        : nullptr;
}

const ChainCandidate* BuildOutcome::BestValidPath() const {
  const ChainCandidate* best = BestPathPossiblyInvalid();
  return best && best->IsValid() ? best : nullptr;
}

bool BuildOutcome::HasValidPath() const { return BestValidPath() != nullptr; }

IssuerWalker::IssuerWalker(base::scoped_refptr<DecodedCert> cert,
                           const std::vector<IssuerSource*>* sources,
                           TrustSource* trust_source,
                           BuildAnnotations* annotations)
    : cert_(std::move(cert)),
      sources_(sources),
      trust_source_(trust_source),
      annotations_(annotations) {}

IssuerWalker::~IssuerWalker() = default;

void IssuerWalker::AddIssuers(const DecodedCertList& issuers) {
  for (const auto& issuer : issuers) {
    // Several sources can supply the same certificate; identical DER bytes are accepted once,
    // before the trust lookup is spent on them.
    if (!seen_issuers_.insert(issuer->cert_der().AsStringView()).second) {
      continue;
    }
    const CertTrust trust = trust_source_->LookupTrust(*issuer, annotations_);
    issuers_.push_back(
        {issuer, trust, Preference(trust, KeyIdRelation(*cert_, *issuer))});
    needs_sort_ = true;
  }
}

// Returns issuers one at a time and false when none is left. Immediate lookups are made on the
// first call; asynchronous queries start only once those results are used up, so a path found
// early avoids them.
bool IssuerWalker::Next(IssuerEntry* out) {
  if (!did_initial_query_) {
    did_initial_query_ = true;
    for (IssuerSource* source : *sources_) {
      DecodedCertList found;
      source->FindIssuersNow(*cert_, &found);
      AddIssuers(found);
    }
  }
  if (!HasUnreturned()) {
    if (!did_async_query_) {
      did_async_query_ = true;
      for (IssuerSource* source : *sources_) {
        std::unique_ptr<IssuerQuery> query = source->StartIssuerQuery(*cert_);
        if (query) {
          queries_.push_back(std::move(query));
        }
      }
    }
    // An empty batch ends a query. A batch holding only known certificates adds nothing, so the
    // loop asks the same query again.
    while (!HasUnreturned() && next_query_ < queries_.size()) {
      DecodedCertList found;
      queries_[next_query_]->GetNext(&found);
      if (found.empty()) {
        queries_[next_query_].reset();
        ++next_query_;
      } else {
        AddIssuers(found);
      }
    }
  }
  if (!HasUnreturned()) {
    return false;
  }
  if (needs_sort_) {
    // Entries before |next_index_| were already returned and must stay put, or one could be
    // returned twice and another skipped. Stability keeps source order among equals.
    std::stable_sort(issuers_.begin() + next_index_, issuers_.end(),
                     IssuerOrderLess);
    needs_sort_ = false;
  }
  *out = issuers_[next_index_++];
  return true;
}

PathWalker::PathWalker(base::scoped_refptr<DecodedCert> target,
                       TrustSource* trust_source, BuildAnnotations* annotations)
    : trust_source_(trust_source), annotations_(annotations) {
  // The lookup must precede the move below, which leaves |target| empty.
  next_issuer_.trust = trust_source->LookupTrust(*target, annotations);
  next_issuer_.cert = std::move(target);
  // The trust source is also the first issuer source, so its certificates are found first.
  sources_.push_back(trust_source);
}

PathWalker::~PathWalker() = default;

// Certificates with the same subject, alternative names and key count as the same entity, even
// when their bytes differ. This stops loops through cross-signed certificates.
PathWalker::PathLoopKey PathWalker::LoopKeyOf(const DecodedCert& cert) {
  return {cert.normalized_subject(),
          cert.subject_alt_names_extension().value.AsStringView(),
          cert.tbs().spki_der.AsStringView()};
}

// Each pass either takes a pending certificate or asks the top walker for one, then extends the
// path or completes it. False means exhausted, past the deadline or over the limit.
bool PathWalker::NextPath(DecodedCertList* certs, CertTrust* trust,
                          std::optional<base::TimeTicks> deadline,
                          uint32_t* iterations, uint32_t max_iteration_count) {
  while (true) {
    if (deadline && base::TimeTicks::Now() > *deadline) {
      return false;
    }
    if (!next_issuer_.cert) {
      if (path_.empty()) {
        return false;
      }
      // Counted before the check, so with a limit of 5 the sixth request stops the search and
      // leaves the count at 6. Zero means no limit.
      ++*iterations;
      if (max_iteration_count && *iterations > max_iteration_count) {
        return false;
      }
      if (!path_.back()->Next(&next_issuer_)) {
        // The key is read from the top walker's certificate, so it must be erased before the pop.
        // Erasing lets the certificate appear again on another branch.
        path_keys_.erase(LoopKeyOf(path_.back()->cert()));
        path_.pop_back();
        continue;
      }
    }
    // The target itself is never a path of one, even when trusted.
    if (next_issuer_.trust.IsAnchor() && path_.empty()) {
      next_issuer_.trust = CertTrust();
    }
    // Only certificates of unspecified trust need an issuer. Anchors and distrusted certificates
    // fall through and end the path.
    if (next_issuer_.trust.kind == TrustKind::kUnspecified) {
      const PathLoopKey key = LoopKeyOf(*next_issuer_.cert);
      // A certificate already on the path is dropped, and the next pass asks the same walker for
      // another issuer.
      if (!path_keys_.count(key)) {
        path_keys_.insert(key);
        path_.push_back(std::make_unique<IssuerWalker>(
            std::move(next_issuer_.cert), &sources_, trust_source_,
            annotations_));
      }
      // An empty entry makes the next pass query the top walker, which is the new one if a
      // certificate was pushed.
      next_issuer_ = IssuerEntry();
      continue;
    }
    certs->clear();
    // The stack runs from the target upwards, so the output does too, with the ending certificate
    // added last.
    for (const auto& walker : path_) {
      certs->push_back(walker->shared_cert());
    }
    certs->push_back(std::move(next_issuer_.cert));
    *trust = next_issuer_.trust;
    next_issuer_ = IssuerEntry();
    return true;
  }
}

// The walker is given a pointer into |outcome_|, so |outcome_| must be initialized before
// |walker_|.
ChainBuilder::ChainBuilder(
    base::scoped_refptr<DecodedCert> target, TrustSource* trust_source,
    ChainPolicyHooks* hooks, const DerTime& time, RequiredPurpose purpose,
    InitialExplicitPolicy initial_explicit_policy,
    const PolicySet& user_initial_policy_set,
    InitialPolicyMappingInhibit initial_policy_mapping_inhibit,
    InitialAnyPolicyInhibit initial_any_policy_inhibit)
    : walker_(std::move(target), trust_source, outcome_.annotations.get()),
      hooks_(hooks),
      time_(time),
      purpose_(purpose),
      initial_explicit_policy_(initial_explicit_policy),
      user_initial_policy_set_(user_initial_policy_set),
      initial_policy_mapping_inhibit_(initial_policy_mapping_inhibit),
      initial_any_policy_inhibit_(initial_any_policy_inhibit) {}

ChainBuilder::~ChainBuilder() = default;

void ChainBuilder::AddIssuerSource(IssuerSource* source) {
  walker_.AddIssuerSource(source);
}

void ChainBuilder::SetIterationLimit(uint32_t max_iteration_count) {
  max_iteration_count_ = max_iteration_count;
}

void ChainBuilder::SetDeadline(base::TimeTicks deadline) {
  deadline_ = deadline;
}

void ChainBuilder::SetExploreAllPaths(bool explore_all_paths) {
  explore_all_paths_ = explore_all_paths;
}

void ChainBuilder::AddCandidate(std::unique_ptr<ChainCandidate> candidate,
                                bool valid) {
  // Must run before the push: the current size is the index the candidate will get. The first
  // valid path stays the best one, even when all paths are explored.
  if (valid && !outcome_.HasValidPath()) {
    outcome_.best_index = outcome_.candidates.size();
  }
  outcome_.candidates.push_back(std::move(candidate));
}

// Moves |outcome_| out on return, so a builder is good for one run. Candidates that fail are kept
// as well, with their issues.
BuildOutcome ChainBuilder::Run() {
  uint32_t iterations = 0;
  while (true) {
    auto candidate = std::make_unique<ChainCandidate>();
    if (!walker_.NextPath(&candidate->certs, &candidate->last_cert_trust,
                          deadline_, &iterations, max_iteration_count_)) {
      break;
    }
    VerifyChain(candidate->certs, candidate->last_cert_trust, hooks_, time_,
                purpose_, initial_explicit_policy_, user_initial_policy_set_,
                initial_policy_mapping_inhibit_, initial_any_policy_inhibit_,
                &candidate->user_constrained_policy_set, &candidate->issues);
    // The hooks may still add issues to the candidate, so validity is read only after them.
    hooks_->AfterChainChecked(*this, candidate.get());
    // Saved now because the next line gives the candidate away.
    const bool valid = candidate->IsValid();
    AddCandidate(std::move(candidate), valid);
    if (valid && !explore_all_paths_) {
      base::UmaHistogramCustomCounts(kIterationHistogram, iterations, 1, 10000,
                                     50);
      return std::move(outcome_);
    }
  }
  // NextPath raises the count past the limit only when the limit stops it, so a search that used
  // exactly the allowed number is not reported as exceeded.
  outcome_.exceeded_iteration_limit =
      max_iteration_count_ && iterations > max_iteration_count_;
  outcome_.exceeded_deadline = deadline_ && base::TimeTicks::Now() > *deadline_;
  base::UmaHistogramCustomCounts(kIterationHistogram, iterations, 1, 10000, 50);
  return std::move(outcome_);
}

}  // namespace net
