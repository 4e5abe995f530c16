// The in-memory trust store: certificates with their trust.

#ifndef NET_CERT_ANCHOR_STORE_H_
#define NET_CERT_ANCHOR_STORE_H_

#include "net/cert/cert_subject_index.h"
#include "net/cert/issuer_source.h"

namespace net {

class AnchorStore : public TrustSource {
 public:
  AnchorStore();
  ~AnchorStore() override;

  void AddCertWithTrust(base::scoped_refptr<DecodedCert> cert,
                        const CertTrust& trust);
  // An anchor whose constraints are enforced.
  void AddAnchor(base::scoped_refptr<DecodedCert> cert);

  void FindIssuersNow(const DecodedCert& cert,
                      DecodedCertList* issuers) override;
  // The trust of the first entry that is |cert| or has its bytes;
  // Unspecified otherwise.
  CertTrust LookupTrust(const DecodedCert& cert,
                        BuildAnnotations* annotations) override;

 private:
  struct Entry {
    base::scoped_refptr<DecodedCert> cert;
    CertTrust trust;
  };
  CertSubjectIndex<Entry> entries_;
};

}  // namespace net

#endif  // NET_CERT_ANCHOR_STORE_H_
