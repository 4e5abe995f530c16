#include "sdk/quillo_auth/rsa_signer.h"

#include "sdk/quillo_auth/quillo_auth.h"

namespace ondrel {

namespace {

// DER DigestInfo prefixes of PKCS #1 v1.5 (RFC 8017, section 9.2).
constexpr char kSha1Prefix[] =
    "\x30\x21\x30\x09\x06\x05\x2b\x0e\x03\x02\x1a\x05\x00\x04\x14";
constexpr char kSha256Prefix[] =
    "\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04"
    "\x20";

}  // namespace

RsaSigner::RsaSigner(std::string key_blob) : key_blob_(std::move(key_blob)) {}
RsaSigner::~RsaSigner() = default;

std::string RsaSigner::Sign(const std::string& bytes) {
  std::string input;
  if (bytes.size() == 20) {
    input = std::string(kSha1Prefix, sizeof(kSha1Prefix) - 1) + bytes;
  } else if (bytes.size() == 32) {
    input = std::string(kSha256Prefix, sizeof(kSha256Prefix) - 1) + bytes;
  } else {
    input = bytes;
  }
  std::string signature;
  if (!QuilloAuth::SignHash(key_blob_, input, &signature)) return std::string();
  return signature;
}

}  // namespace ondrel
