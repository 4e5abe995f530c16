/*
 * Rebuilds the text the dock should have signed and tests the response's signature against the key
 * of the first certificate in its chain. The checks run in a fixed order: a readable certificate,
 * a match with the known device, a usable key and Base64, then the signature. The first that fails
 * ends the call with its reason in |detail|.
 */
#include "testing/dockd/authentication_check.h"

#include <openssl/bio.h>
#include <openssl/digest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "base/base64.h"

namespace ondrel::testing {

namespace {

bssl::UniquePtr<X509> ReadPem(const std::string& pem) {
  // The BIO reads the bytes of |pem| in place, so |pem| must outlive it. Text without a readable
  // certificate gives null, which both uses below test for.
  bssl::UniquePtr<BIO> bio(BIO_new_mem_buf(pem.data(), pem.size()));
  return bssl::UniquePtr<X509>(
      PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

}  // namespace

bool VerifyAuthenticationResponse(
    const dock_proto::AuthenticationResponse& response,
    const std::string& nonce, const std::string& device_certificate,
    std::string* detail) {
  const std::string& chain = response.certificate_chain();
  // Without a '|', find() gives npos and substr() takes the whole chain, so a lone certificate
  // works too.
  bssl::UniquePtr<X509> certificate = ReadPem(chain.substr(0, chain.find('|')));
  if (!certificate) {
    *detail = "no certificate in the chain";
    return false;
  }
  if (!device_certificate.empty()) {
    bssl::UniquePtr<X509> expected = ReadPem(device_certificate);
    // A |device_certificate| that cannot be parsed is refused just like one that differs.
    if (!expected || X509_cmp(certificate.get(), expected.get()) != 0) {
      *detail = "the chain does not start with the device's certificate";
      return false;
    }
  }
  bssl::UniquePtr<EVP_PKEY> key(X509_get_pubkey(certificate.get()));
  std::string signature;
  if (!key || !base::Base64Decode(response.signature(), &signature)) {
    *detail = "no key in the certificate, or a signature that is not Base64";
    return false;
  }
  const std::string text =
      response.cloud_device_id() + "," + response.bssid() + "," + nonce;
  bssl::ScopedEVP_MD_CTX context;
  // The null arguments leave the key's default padding in force, PKCS #1 v1.5 for RSA.
  const bool verified =
      EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr,
                           key.get()) &&
      EVP_DigestVerify(context.get(),
                       reinterpret_cast<const uint8_t*>(signature.data()),
                       signature.size(),
                       reinterpret_cast<const uint8_t*>(text.data()),
                       text.size()) == 1;
  char subject[256] = {};
  X509_NAME_oneline(X509_get_subject_name(certificate.get()), subject,
                    sizeof(subject));
  *detail = verified ? std::string("signed by the key of ") + subject
                     : std::string("the signature does not verify with the "
                                   "key of ") +
                           subject;
  return verified;
}

}  // namespace ondrel::testing
