// A signed certificate timestamp (RFC 6962) as the network layer stores it
// in pickled response information.

#ifndef NET_CERT_SIGNED_CERTIFICATE_TIMESTAMP_H_
#define NET_CERT_SIGNED_CERTIFICATE_TIMESTAMP_H_

#include <cstdint>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"

namespace base {
class PickleIterator;
}

namespace net {

struct SignedCertificateTimestamp
    : public base::RefCountedThreadSafe<SignedCertificateTimestamp> {
  SignedCertificateTimestamp();
  SignedCertificateTimestamp(const SignedCertificateTimestamp&) = delete;
  SignedCertificateTimestamp& operator=(const SignedCertificateTimestamp&) =
      delete;

  // Null on any short or malformed read.
  static base::scoped_refptr<SignedCertificateTimestamp> CreateFromPickle(
      base::PickleIterator* pickle);

  uint32_t version = 0;
  std::string log_id;
  uint64_t timestamp = 0;
  std::string extensions;
  uint32_t hash_algorithm = 0;
  uint32_t signature_algorithm = 0;
  std::string signature_data;
  uint32_t origin = 0;
  std::string log_description;

 private:
  friend class base::RefCountedThreadSafe<SignedCertificateTimestamp>;
  ~SignedCertificateTimestamp();
};

}  // namespace net

#endif  // NET_CERT_SIGNED_CERTIFICATE_TIMESTAMP_H_
