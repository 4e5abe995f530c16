// The system's handle on a certificate and its intermediates: the DER in
// shared certificate buffers, the subject and issuer summaries, the validity
// period and the serial number. Immutable; shared between threads.

#ifndef NET_CERT_X509_CERTIFICATE_H_
#define NET_CERT_X509_CERTIFICATE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/time/time.h"
#include "net/cert/cert_buffer.h"
#include "net/cert/cert_list_format.h"
#include "net/cert/distinguished_name.h"
#include "net/cert/name_summary.h"

namespace base {
class PickleIterator;
}

namespace net {

class X509Certificate : public base::RefCountedThreadSafe<X509Certificate> {
 public:
  using CertList = std::vector<base::scoped_refptr<X509Certificate>>;

  X509Certificate(const X509Certificate&) = delete;
  X509Certificate& operator=(const X509Certificate&) = delete;

  // Null when the certificate does not parse (invalid serial numbers are
  // tolerated) or a name does not convert.
  static base::scoped_refptr<X509Certificate> CreateFromBuffer(
      CertBufferRef buffer, std::vector<CertBufferRef> intermediates);
  static base::scoped_refptr<X509Certificate> CreateFromBufferWithMode(
      CertBufferRef buffer, std::vector<CertBufferRef> intermediates,
      PrintableStringMode mode);
  // Target first; null when any entry is not a certificate.
  static base::scoped_refptr<X509Certificate> CreateFromDERCertChain(
      const std::vector<std::string_view>& der_certs,
      PrintableStringMode mode = PrintableStringMode::kStrict);
  // A count, then that many DER certificates, target first.
  static base::scoped_refptr<X509Certificate> CreateFromPickle(
      base::PickleIterator* pickle,
      PrintableStringMode mode = PrintableStringMode::kStrict);

  // The certificates in |bytes| under the CertificateListFormat bits
  // |formats|, in input order; those that do not parse are left out.
  static CertList ReadCertificateList(const uint8_t* bytes, size_t length,
                                      int formats);

  const NameSummary& subject() const { return subject_; }
  const NameSummary& issuer() const { return issuer_; }
  base::Time valid_start() const { return valid_start_; }
  base::Time valid_expiry() const { return valid_expiry_; }
  // The INTEGER contents as encoded.
  const std::string& serial_number() const { return serial_number_; }
  CRYPTO_BUFFER* cert_buffer() const { return cert_buffer_.get(); }
  const std::vector<CertBufferRef>& intermediates() const {
    return intermediates_;
  }

 private:
  friend class base::RefCountedThreadSafe<X509Certificate>;

  X509Certificate(CertBufferRef buffer,
                  std::vector<CertBufferRef> intermediates);
  ~X509Certificate();

  bool Initialize(PrintableStringMode mode);

  NameSummary subject_;
  NameSummary issuer_;
  base::Time valid_start_;
  base::Time valid_expiry_;
  std::string serial_number_;
  CertBufferRef cert_buffer_;
  std::vector<CertBufferRef> intermediates_;
};

}  // namespace net

#endif  // NET_CERT_X509_CERTIFICATE_H_
