/*
 * Turns encoded bytes into shared certificate buffers and tests whether a buffer holds a
 * self-signed certificate. Input that does not parse yields an empty vector or false, without an
 * error code.
 */
#include "net/cert/cert_list_format.h"

#include <openssl/bytestring.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/stack.h>

#include <memory>
#include <string>

#include "base/trace_event/trace_event.h"
#include "net/cert/cert_fields.h"
#include "net/cert/name_normalization.h"
#include "net/cert/signature_algorithm.h"
#include "net/cert/verify_signed_data.h"

namespace net {
namespace {

std::vector<CertBufferRef> BuffersFromPkcs7(const uint8_t* bytes,
                                            size_t length) {
  TRACE_EVENT0("net", "CreateCertBuffersFromPKCS7Bytes");
  std::vector<CertBufferRef> buffers;
  CBS cbs;
  CBS_init(&cbs, bytes, length);
  bssl::UniquePtr<STACK_OF(CRYPTO_BUFFER)> certs(sk_CRYPTO_BUFFER_new_null());
  // Allocation or parse failure skips the loop, leaving the result empty.
  if (certs &&
      PKCS7_get_raw_certificates(certs.get(), &cbs, CertBufferPool())) {
    for (size_t i = 0; i < sk_CRYPTO_BUFFER_num(certs.get()); ++i) {
      // The stack keeps its own reference to the element and drops it when |certs| goes out of
      // scope, so the result needs a separate share.
      buffers.push_back(
          ShareCertBuffer(sk_CRYPTO_BUFFER_value(certs.get(), i)));
    }
  }
  // A failed parse leaves entries in the thread's OpenSSL error queue, which later callers could
  // mistake for their own.
  ERR_clear_error();
  return buffers;
}

// NormalizeNameValue is given the contents of the SEQUENCE, so the outer tag and length are
// stripped first.
bool NormalizedName(DerSpan name_tlv, std::string* normalized) {
  DerSpan contents;
  return SequenceContents(name_tlv, &contents) &&
         NormalizeNameValue(contents, normalized, nullptr);
}

}  // namespace

std::vector<CertBufferRef> CertBuffersFromBytes(const uint8_t* bytes,
                                                size_t length, int format) {
  std::vector<CertBufferRef> buffers;
  if (format == kFormatPkcs7) {
    return BuffersFromPkcs7(bytes, length);
  }
  // Formats are compared for equality, so a combination of bits, or the PEM bit, gives an empty
  // result.
  if (format == kFormatSingleCertificate) {
    CertBufferRef buffer = MakeCertBufferIfParses(bytes, length);
    if (buffer) {
      buffers.push_back(std::move(buffer));
    }
  }
  return buffers;
}

bool IsSelfSignedBuffer(const CRYPTO_BUFFER* buffer) {
  CertificateParts parts;
  if (!SplitAndParseTbsLeniently(CertBufferBytes(buffer), &parts)) {
    return false;
  }
  const TbsFields& tbs = parts.tbs;
  std::string subject;
  std::string issuer;
  // The names are compared in normalized form, and before the costly signature check.
  if (!NormalizedName(tbs.subject_der, &subject) ||
      !NormalizedName(tbs.issuer_der, &issuer) || subject != issuer) {
    return false;
  }
  std::unique_ptr<SigAlgorithm> algorithm =
      SigAlgorithm::FromDer(parts.signature_algorithm_der, nullptr);
  // An unrecognized algorithm counts as not self-signed. The key comes from the certificate
  // itself.
  return algorithm &&
         VerifySignedDataWithSpki(*algorithm, parts.tbs_der,
                                  parts.signature_value, tbs.spki_der);
}

}  // namespace net
