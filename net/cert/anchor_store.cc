/*
 * Keeps certificates and their trust in an index keyed by normalized subject. Issuer search
 * queries it with a certificate's issuer name, trust lookup with its own subject.
 */
#include "net/cert/anchor_store.h"

namespace net {

AnchorStore::AnchorStore() = default;
AnchorStore::~AnchorStore() = default;

void AnchorStore::AddCertWithTrust(base::scoped_refptr<DecodedCert> cert,
                                   const CertTrust& trust) {
  // Copied out first, because the next statement moves |cert| away.
  const std::string subject = cert->normalized_subject();
  entries_.Add(subject, {std::move(cert), trust});
}

void AnchorStore::AddAnchor(base::scoped_refptr<DecodedCert> cert) {
  AddCertWithTrust(std::move(cert), {TrustKind::kAnchorWithConstraints});
}

void AnchorStore::FindIssuersNow(const DecodedCert& cert,
                                 DecodedCertList* issuers) {
  for (const Entry& entry : entries_.Find(cert.normalized_issuer())) {
    issuers->push_back(entry.cert);
  }
}

CertTrust AnchorStore::LookupTrust(const DecodedCert& cert,
                                   BuildAnnotations* annotations) {
  for (const Entry& entry : entries_.Find(cert.normalized_subject())) {
    // Sharing a subject is not enough; a separately parsed copy matches by its DER bytes.
    if (entry.cert.get() == &cert ||
        entry.cert->cert_der() == cert.cert_der()) {
      return entry.trust;
    }
  }
  return CertTrust();
}

}  // namespace net
