// Public keys from SubjectPublicKeyInfo and verification of signed data.
// No state is kept between calls; any thread may call.

#ifndef NET_CERT_VERIFY_SIGNED_DATA_H_
#define NET_CERT_VERIFY_SIGNED_DATA_H_

#include <openssl/evp.h>

#include "net/cert/der_span.h"
#include "net/cert/der_values.h"
#include "net/cert/signature_algorithm.h"

namespace net {

// A whole SubjectPublicKeyInfo element, with nothing after it.
bool ParsePublicKey(DerSpan spki, bssl::UniquePtr<EVP_PKEY>* key);

// Whether |signature| over |signed_data| verifies with |key| under
// |algorithm|. DSA and MD2/MD4/MD5 signatures never verify.
bool VerifySignedData(const SigAlgorithm& algorithm, DerSpan signed_data,
                      const DerBitString& signature, EVP_PKEY* key);

bool VerifySignedDataWithSpki(const SigAlgorithm& algorithm,
                              DerSpan signed_data,
                              const DerBitString& signature, DerSpan spki);

}  // namespace net

#endif  // NET_CERT_VERIFY_SIGNED_DATA_H_
