// Verification of one candidate certification path at one time, as RFC 5280
// section 6.1 describes. Problems are recorded as issues on the certificate
// they concern; a path is valid when it ends in a trust anchor and carries
// no high-severity issue.

#ifndef NET_CERT_VERIFY_CHAIN_H_
#define NET_CERT_VERIFY_CHAIN_H_

#include <set>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "net/cert/cert_issue_list.h"
#include "net/cert/chain_policy_hooks.h"
#include "net/cert/decoded_cert.h"
#include "net/cert/der_time.h"

namespace net {

enum class RequiredPurpose {
  kAnyPurpose = 0,
  kServerAuth = 1,
  kClientAuth = 2,
};

enum class InitialExplicitPolicy { kFalse = 0, kTrue = 1 };
enum class InitialPolicyMappingInhibit { kFalse = 0, kTrue = 1 };
enum class InitialAnyPolicyInhibit { kFalse = 0, kTrue = 1 };

using DecodedCertList = std::vector<base::scoped_refptr<DecodedCert>>;
using PolicySet = std::set<DerSpan>;

// |certs| runs from the target to the certificate carrying
// |last_cert_trust|. |user_constrained_policy_set| may be null.
void VerifyChain(const DecodedCertList& certs, const CertTrust& last_cert_trust,
                 ChainPolicyHooks* hooks, const DerTime& time,
                 RequiredPurpose purpose,
                 InitialExplicitPolicy initial_explicit_policy,
                 const PolicySet& user_initial_policy_set,
                 InitialPolicyMappingInhibit initial_policy_mapping_inhibit,
                 InitialAnyPolicyInhibit initial_any_policy_inhibit,
                 PolicySet* user_constrained_policy_set,
                 PathIssueLists* issues);

}  // namespace net

#endif  // NET_CERT_VERIFY_CHAIN_H_
