// Sources of candidate issuer certificates for path building, and the trust
// source that also says how far a certificate is trusted.

#ifndef NET_CERT_ISSUER_SOURCE_H_
#define NET_CERT_ISSUER_SOURCE_H_

#include <memory>

#include "net/cert/chain_policy_hooks.h"
#include "net/cert/verify_chain.h"

namespace net {

// A lookup started by IssuerSource::StartIssuerQuery.
class IssuerQuery {
 public:
  virtual ~IssuerQuery() = default;
  // Appends further issuers; nothing appended means exhausted.
  virtual void GetNext(DecodedCertList* issuers) = 0;
};

// Records trust sources may attach to a build; the in-memory store attaches
// nothing.
class BuildAnnotations {
 public:
  virtual ~BuildAnnotations() = default;
};

class IssuerSource {
 public:
  virtual ~IssuerSource() = default;
  // Appends the candidate issuers of |cert| that are known at once.
  virtual void FindIssuersNow(const DecodedCert& cert,
                              DecodedCertList* issuers) = 0;
  // Starts a slower lookup; null when the source has none.
  virtual std::unique_ptr<IssuerQuery> StartIssuerQuery(
      const DecodedCert& cert) = 0;
};

class TrustSource : public IssuerSource {
 public:
  virtual CertTrust LookupTrust(const DecodedCert& cert,
                                BuildAnnotations* annotations) = 0;
  std::unique_ptr<IssuerQuery> StartIssuerQuery(
      const DecodedCert& cert) override {
    return nullptr;
  }
};

}  // namespace net

#endif  // NET_CERT_ISSUER_SOURCE_H_
