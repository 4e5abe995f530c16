/*
 * Turns bare digests into PKCS #1 input by their length alone and passes the result to QuilloAuth
 * with the stored key blob.
 */
#include "sdk/quillo_auth/rsa_signer.h"

#include <openssl/nid.h>
#include <openssl/sha.h>

#include "sdk/quillo_auth/digest_info.h"
#include "sdk/quillo_auth/quillo_auth.h"

namespace ondrel {

RsaSigner::RsaSigner(std::string key_blob) : key_blob_(std::move(key_blob)) {}
RsaSigner::~RsaSigner() = default;

std::string RsaSigner::Sign(const std::string& bytes) {
  std::string input;
  // Any 20-byte input counts as SHA-1. A finished SHA-256 DigestInfo has 51 bytes and so is not
  // wrapped twice.
  if (bytes.size() == SHA_DIGEST_LENGTH) {
    input = DigestInfo(NID_sha1, bytes);
  } else if (bytes.size() == SHA256_DIGEST_LENGTH) {
    input = DigestInfo(NID_sha256, bytes);
  } else {
    input = bytes;
  }
  std::string signature;
  if (!QuilloAuth::SignHash(key_blob_, input, &signature)) return std::string();
  return signature;
}

}  // namespace ondrel
