// What a TLS connection established: certificates, algorithms, status
// bits, pinning and certificate-transparency results.

#ifndef NET_URL_REQUEST_TLS_CONNECTION_INFO_H_
#define NET_URL_REQUEST_TLS_CONNECTION_INFO_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/base/tagged_hash.h"

namespace net {

// Kept only by shared reference here; defined by the certificate code.
class X509Certificate;
class SignedCertificateTimestamp;

struct SignedCertificateTimestampAndStatus {
  std::shared_ptr<const SignedCertificateTimestamp> sct;
  uint32_t status = 0;
};

struct StapledRevocationResult {
  int32_t response_status = 0;
  int32_t revocation_status = 2;
};

struct TlsConnectionInfo {
  TlsConnectionInfo();
  // Copies share the certificate and timestamp records.
  TlsConnectionInfo(const TlsConnectionInfo&);
  TlsConnectionInfo& operator=(const TlsConnectionInfo&);
  ~TlsConnectionInfo();

  std::shared_ptr<const X509Certificate> verified_chain;
  std::shared_ptr<const X509Certificate> received_chain;
  uint32_t cert_status = 0;
  uint16_t key_exchange_group = 0;
  uint16_t peer_signature_algorithm = 0;
  int32_t connection_status = 0;
  bool is_issued_by_known_root = false;
  bool client_cert_sent = false;
  bool channel_id_sent = false;
  int32_t handshake_kind = 0;
  std::vector<TaggedHash> public_key_hashes;
  std::string pinning_failure_log;
  std::vector<SignedCertificateTimestampAndStatus> signed_certificate_timestamps;
  int32_t ct_policy_compliance = 4;
  StapledRevocationResult stapled_revocation;
  bool is_fatal_cert_error = false;
};

}  // namespace net

#endif  // NET_URL_REQUEST_TLS_CONNECTION_INFO_H_
