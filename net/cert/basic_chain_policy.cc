/*
 * Decides which signature algorithms and public keys a chain may use. Signature checks come down
 * to one digest table, and key checks branch on the key type to a size or curve test. Whatever is
 * not listed is refused.
 */
#include "net/cert/basic_chain_policy.h"

#include <openssl/ec.h>
#include <openssl/ec_key.h>
#include <openssl/evp.h>
#include <openssl/nid.h>
#include <openssl/rsa.h>

#include "net/cert/cert_issue_ids.h"

namespace net {

BasicChainPolicy::BasicChainPolicy(uint64_t min_rsa_modulus_bits,
                                   DigestPolicy digest_policy)
    : min_rsa_modulus_bits_(min_rsa_modulus_bits),
      digest_policy_(digest_policy) {}

BasicChainPolicy::~BasicChainPolicy() = default;

bool BasicChainPolicy::DigestAllowed(HashId digest) const {
  switch (digest) {
    case HashId::kSha256:
    case HashId::kSha384:
    case HashId::kSha512:
      return true;
    case HashId::kSha1:
      return digest_policy_ == DigestPolicy::kAllowSha1;
    case HashId::kMd2:
    case HashId::kMd4:
    case HashId::kMd5:
      return false;
  }
  // Reached only by a value outside the enumerators, which is refused like a weak digest.
  return false;
}

bool BasicChainPolicy::SignatureAlgorithmAllowed(const SigAlgorithm& algorithm,
                                                 CertIssueList* issues) {
  switch (algorithm.kind()) {
    case SigKind::kRsaPkcs1:
    case SigKind::kEcdsa:
      return DigestAllowed(algorithm.digest());
    // PSS uses two digests, one for the message and one for its mask, and both have to pass.
    // SHA-256 with a SHA-1 mask is refused unless SHA-1 is allowed.
    case SigKind::kRsaPss:
      return DigestAllowed(algorithm.digest()) &&
             DigestAllowed(algorithm.PssParameters()->mgf1_hash);
    case SigKind::kDsa:
      return false;
  }
  return false;
}

bool BasicChainPolicy::PublicKeyAllowed(EVP_PKEY* key, CertIssueList* issues) {
  switch (EVP_PKEY_id(key)) {
    case EVP_PKEY_RSA: {
      const RSA* rsa = EVP_PKEY_get0_RSA(key);
      if (!rsa) {
        return false;
      }
      const uint64_t bits = RSA_bits(rsa);
      // The minimum itself is accepted: with 2048, a 2048-bit key passes and a 2047-bit key is
      // refused with both numbers reported.
      if (bits < min_rsa_modulus_bits_) {
        issues->AddError(
            cert_issues::kRsaModulusTooSmall,
            TwoCountParams("actual", bits, "minimum", min_rsa_modulus_bits_));
        return false;
      }
      return true;
    }
    case EVP_PKEY_EC: {
      const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(key);
      // Without a group there is no curve to look up, so the key is refused before the switch.
      if (!ec || !EC_KEY_get0_group(ec)) {
        return false;
      }
      switch (EC_GROUP_get_curve_name(EC_KEY_get0_group(ec))) {
        case NID_X9_62_prime256v1:
        case NID_secp384r1:
        case NID_secp521r1:
          return true;
        default:
          issues->AddError(cert_issues::kUnsupportedEcCurve);
          return false;
      }
    }
    // Other key types are refused without adding an issue.
    default:
      return false;
  }
}

void BasicChainPolicy::AfterChainChecked(const ChainBuilder& builder,
                                         ChainCandidate* candidate) {}

}  // namespace net
