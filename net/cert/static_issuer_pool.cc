/*
 * Holds certificates in memory under their normalized subject and finds candidate issuers by
 * looking up another certificate's normalized issuer.
 */
#include "net/cert/static_issuer_pool.h"

namespace net {

StaticIssuerPool::StaticIssuerPool() = default;
StaticIssuerPool::~StaticIssuerPool() = default;

void StaticIssuerPool::AddCert(base::scoped_refptr<DecodedCert> cert) {
  // Copied out first, since argument evaluation order is unspecified and the move could empty
  // |cert| before its subject is read.
  const std::string subject = cert->normalized_subject();
  certs_.Add(subject, std::move(cert));
}

void StaticIssuerPool::FindIssuersNow(const DecodedCert& cert,
                                      DecodedCertList* issuers) {
  for (const auto& issuer : certs_.Find(cert.normalized_issuer())) {
    issuers->push_back(issuer);
  }
}

std::unique_ptr<IssuerQuery> StaticIssuerPool::StartIssuerQuery(
    const DecodedCert& cert) {
  return nullptr;
}

}  // namespace net
