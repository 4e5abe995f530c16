// The standard chain policy: a minimum RSA modulus size, the NIST curves and
// the SHA-2 digests (SHA-1 when allowed).

#ifndef NET_CERT_BASIC_CHAIN_POLICY_H_
#define NET_CERT_BASIC_CHAIN_POLICY_H_

#include <cstdint>

#include "net/cert/chain_policy_hooks.h"

namespace net {

enum class DigestPolicy {
  kStrong = 0,
  kAllowSha1 = 1,
};

class BasicChainPolicy : public ChainPolicyHooks {
 public:
  BasicChainPolicy(uint64_t min_rsa_modulus_bits, DigestPolicy digest_policy);
  ~BasicChainPolicy() override;

  bool SignatureAlgorithmAllowed(const SigAlgorithm& algorithm,
                                 CertIssueList* issues) override;
  bool PublicKeyAllowed(EVP_PKEY* key, CertIssueList* issues) override;
  void AfterChainChecked(const ChainBuilder& builder,
                         ChainCandidate* candidate) override;

 private:
  bool DigestAllowed(HashId digest) const;

  const uint64_t min_rsa_modulus_bits_;
  const DigestPolicy digest_policy_;
};

}  // namespace net

#endif  // NET_CERT_BASIC_CHAIN_POLICY_H_
