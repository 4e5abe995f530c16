/*
 * Checks signatures over byte strings through the EVP interface. An encoded key is first parsed;
 * the key type, signature shape and digest are then checked before the library's digest-verify
 * calls run. Each refusal is a plain false with no cause given, since the error queue is emptied
 * on return.
 */
#include "net/cert/verify_signed_data.h"

#include <openssl/bytestring.h>
#include <openssl/digest.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <limits>

namespace net {
namespace {

// Empties the library's error queue when the calling function returns, so
// that a failure leaves nothing behind for later callers.
class ScopedErrorQueueClearer {
 public:
  ScopedErrorQueueClearer() = default;
  ScopedErrorQueueClearer(const ScopedErrorQueueClearer&) = delete;
  ScopedErrorQueueClearer& operator=(const ScopedErrorQueueClearer&) = delete;
  // Empties the whole queue of this thread, including errors that were there before the function
  // was entered.
  ~ScopedErrorQueueClearer() { ERR_clear_error(); }
};

// EVP_PKEY_NONE marks a kind that is not supported; VerifySignedData refuses it whatever the key
// is.
int RequiredKeyType(SigKind kind) {
  switch (kind) {
    case SigKind::kRsaPkcs1:
    case SigKind::kRsaPss:
      return EVP_PKEY_RSA;
    case SigKind::kEcdsa:
      return EVP_PKEY_EC;
    case SigKind::kDsa:
      return EVP_PKEY_NONE;
  }
  return EVP_PKEY_NONE;
}

// The bound on the salt guards the cast: 0xFFFFFFFF would turn into -1, which the library takes to
// mean a salt as long as the digest.
bool ConfigurePss(EVP_PKEY_CTX* context, const PssParams& pss) {
  const EVP_MD* mgf1_digest = HashIdToDigest(pss.mgf1_hash);
  return mgf1_digest &&
         pss.salt_length <=
             static_cast<uint32_t>(std::numeric_limits<int>::max()) &&
         EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PSS_PADDING) &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(context, mgf1_digest) &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(context,
                                          static_cast<int>(pss.salt_length));
}

}  // namespace

bool ParsePublicKey(DerSpan spki, bssl::UniquePtr<EVP_PKEY>* key) {
  ScopedErrorQueueClearer clear_errors;
  CBS cbs;
  CBS_init(&cbs, spki.data(), spki.size());
  bssl::UniquePtr<EVP_PKEY> parsed(EVP_parse_public_key(&cbs));
  // EVP_parse_public_key stops at the end of its element, so leftover bytes have to be looked for
  // here. |*key| is untouched on failure.
  if (!parsed || CBS_len(&cbs) != 0) {
    return false;
  }
  *key = std::move(parsed);
  return true;
}

bool VerifySignedData(const SigAlgorithm& algorithm, DerSpan signed_data,
                      const DerBitString& signature, EVP_PKEY* key) {
  ScopedErrorQueueClearer clear_errors;
  const int key_type = RequiredKeyType(algorithm.kind());
  // The null test must come before EVP_PKEY_id, which reads the key.
  if (key_type == EVP_PKEY_NONE || !key || EVP_PKEY_id(key) != key_type ||
      signature.unused_bits != 0) {
    return false;
  }
  const EVP_MD* digest = HashIdToDigest(algorithm.digest());
  if (!digest) {
    return false;
  }
  bssl::ScopedEVP_MD_CTX context;
  EVP_PKEY_CTX* key_context = nullptr;
  if (!EVP_DigestVerifyInit(context.get(), &key_context, digest, nullptr,
                            key)) {
    return false;
  }
  // |key_context| belongs to |context| and is not freed here. PSS settings must follow the init
  // call that creates it and precede the final check.
  if (algorithm.kind() == SigKind::kRsaPss) {
    const PssParams* pss = algorithm.PssParameters();
    if (!pss || !ConfigurePss(key_context, *pss)) {
      return false;
    }
  }
  if (!EVP_DigestVerifyUpdate(context.get(), signed_data.data(),
                              signed_data.size())) {
    return false;
  }
  // Errors may come back as values other than 0, so only 1 counts as a match.
  return EVP_DigestVerifyFinal(context.get(), signature.bytes.data(),
                               signature.bytes.size()) == 1;
}

bool VerifySignedDataWithSpki(const SigAlgorithm& algorithm,
                              DerSpan signed_data,
                              const DerBitString& signature, DerSpan spki) {
  bssl::UniquePtr<EVP_PKEY> key;
  return ParsePublicKey(spki, &key) &&
         VerifySignedData(algorithm, signed_data, signature, key.get());
}

}  // namespace net
