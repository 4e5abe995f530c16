// Trust of a certificate and the policy hooks that chain verification and
// path building ask about signature algorithms and public keys.

#ifndef NET_CERT_CHAIN_POLICY_HOOKS_H_
#define NET_CERT_CHAIN_POLICY_HOOKS_H_

#include <openssl/base.h>

#include "net/cert/cert_issue_list.h"
#include "net/cert/signature_algorithm.h"

namespace net {

class ChainBuilder;
struct ChainCandidate;

enum class TrustKind {
  kDistrusted = 0,
  kUnspecified = 1,
  // Trusted for its name and key only.
  kAnchor = 2,
  // Trusted, with its extended key usage, name constraints, path length and
  // critical extensions enforced.
  kAnchorWithConstraints = 3,
};

struct CertTrust {
  TrustKind kind = TrustKind::kUnspecified;
  bool IsAnchor() const {
    return kind == TrustKind::kAnchor ||
           kind == TrustKind::kAnchorWithConstraints;
  }
};

class ChainPolicyHooks {
 public:
  virtual bool SignatureAlgorithmAllowed(const SigAlgorithm& algorithm,
                                         CertIssueList* issues) = 0;
  virtual bool PublicKeyAllowed(EVP_PKEY* key, CertIssueList* issues) = 0;
  virtual ~ChainPolicyHooks() = default;
  // Called after each candidate path was verified.
  virtual void AfterChainChecked(const ChainBuilder& builder,
                                 ChainCandidate* candidate) = 0;
};

}  // namespace net

#endif  // NET_CERT_CHAIN_POLICY_HOOKS_H_
