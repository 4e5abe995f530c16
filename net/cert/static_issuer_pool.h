// An in-memory source of candidate issuers.

#ifndef NET_CERT_STATIC_ISSUER_POOL_H_
#define NET_CERT_STATIC_ISSUER_POOL_H_

#include "net/cert/cert_subject_index.h"
#include "net/cert/issuer_source.h"

namespace net {

class StaticIssuerPool : public IssuerSource {
 public:
  StaticIssuerPool();
  ~StaticIssuerPool() override;

  void AddCert(base::scoped_refptr<DecodedCert> cert);

  // Every certificate whose subject is |cert|'s issuer, in insertion order.
  void FindIssuersNow(const DecodedCert& cert,
                      DecodedCertList* issuers) override;
  std::unique_ptr<IssuerQuery> StartIssuerQuery(
      const DecodedCert& cert) override;

 private:
  CertSubjectIndex<base::scoped_refptr<DecodedCert>> certs_;
};

}  // namespace net

#endif  // NET_CERT_STATIC_ISSUER_POOL_H_
