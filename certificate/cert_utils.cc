/*
 * Converts certificates between text and binary forms and reads facts from them: PEM text is cut
 * into single certificates, a parsed chain is copied out as DER strings, and an RSA certificate
 * yields its signature length. The functions share no state and can be called in any order.
 * Failure shows as an empty vector or false, and empty PEM text or a non-RSA key gives that result
 * without an error being logged.
 */
#include "certificate/cert_utils.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "base/logging.h"
#include "base/strings/string_split.h"
#include "device/clock_source/log_util.h"
#include "net/cert/cert_buffer.h"
#include "net/cert/x509_certificate.h"

namespace ondrel {

std::string QuilloCertErrorToString(int32_t error) {
  // The cast turns a negative code into a large unsigned number, so -1 becomes 4294967295 and
  // lands in the default branch.
  switch (static_cast<uint32_t>(error)) {
    case 0:
      return "QuilloCertError::OK";
    case 1:
      return "QuilloCertError::ERR_CERTS_MISSING";
    case 2:
      return "QuilloCertError::ERR_CERTS_PARSE";
    case 3:
      return "QuilloCertError::ERR_CERTS_RESTRICTIONS";
    case 4:
      return "QuilloCertError::ERR_CERTS_DATE_INVALID";
    case 5:
      return "QuilloCertError::ERR_CERTS_VERIFY_GENERIC";
    case 6:
      return "QuilloCertError::ERR_CRL_INVALID";
    case 7:
      return "QuilloCertError::ERR_CERTS_REVOKED";
    case 8:
      return "QuilloCertError::ERR_UNEXPECTED";
    default:
      return "QuilloCertError::UNKNOWN";
  }
}

std::vector<std::string> SplitPemCertificateChain(std::string_view pem) {
  if (pem.empty()) return {};
  std::vector<std::string> pieces = base::SplitStringUsingSubstr(
      pem, kPemChainDelimiter, base::TRIM_WHITESPACE, base::SPLIT_WANT_ALL);
  // Text that ends in the delimiter, give or take whitespace, leaves an empty last piece. The size
  // test is needed as well: whitespace alone gives a single piece that trims to empty, though no
  // delimiter was found.
  if (pieces.size() < 2 || !pieces.back().empty()) {
    LOG(ERROR) << "Error parsing certificate chain.";
    return {};
  }
  pieces.pop_back();
  // Splitting consumed the delimiter, so each piece gets it back. An empty piece between two
  // delimiters is kept and becomes a bare delimiter.
  for (std::string& piece : pieces) piece += kPemChainDelimiter;
  return pieces;
}

std::vector<std::string> CertificateChainToDer(
    const net::X509Certificate* cert) {
  if (!cert) {
    LOG(ERROR) << "Certs missing,";
    return {};
  }
  if (!cert->cert_buffer()) {
    LOG(ERROR) << "Failed to get handle of certificate.";
    return {};
  }
  std::vector<std::string> der;
  der.emplace_back(net::CertBufferBytes(cert->cert_buffer()).AsStringView());
  for (const net::CertBufferRef& intermediate : cert->intermediates()) {
    der.emplace_back(net::CertBufferBytes(intermediate.get()).AsStringView());
  }
  return der;
}

bool GetSignatureLen(const std::string& cert_pem, int* len) {
  if (!len) return false;
  // The BIO reads the string's bytes in place, so |cert_pem| has to outlive it.
  bssl::UniquePtr<BIO> bio(BIO_new_mem_buf(cert_pem.data(), cert_pem.size()));
  if (!bio) {
    LOG(ERROR) << "Error creating BIO in GetSignatureLen.";
    return false;
  }
  bssl::UniquePtr<X509> x509(
      PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!x509) {
    // Certificate text is personal data.
    LOG(ERROR) << "Error reading certificate in GetSignatureLen. cert_pem="
               << (IsPiiLoggingEnabled() ? cert_pem : "[REDACTED]");
    return false;
  }
  bssl::UniquePtr<EVP_PKEY> key(X509_get_pubkey(x509.get()));
  // An RSA signature is as long as the modulus, so a 2048-bit key gives 256.
  if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_RSA) return false;
  *len = static_cast<int>(RSA_size(EVP_PKEY_get0_RSA(key.get())));
  return true;
}

}  // namespace ondrel
