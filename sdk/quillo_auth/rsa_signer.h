// Signs with the device key blob through the TEE.

#ifndef SDK_QUILLO_AUTH_RSA_SIGNER_H_
#define SDK_QUILLO_AUTH_RSA_SIGNER_H_

#include <string>

#include "base/memory/ref_counted.h"

namespace ondrel {

class RsaSigner : public base::RefCountedThreadSafe<RsaSigner> {
 public:
  explicit RsaSigner(std::string key_blob);

  // A bare SHA-1 (20 bytes) or SHA-256 (32 bytes) digest gets its PKCS #1
  // DigestInfo prefix; other inputs go to the TEE unchanged. Blocks for the
  // TEE call. Empty on failure.
  virtual std::string Sign(const std::string& bytes);

 protected:
  friend class base::RefCountedThreadSafe<RsaSigner>;
  virtual ~RsaSigner();

 private:
  const std::string key_blob_;
};

}  // namespace ondrel

#endif  // SDK_QUILLO_AUTH_RSA_SIGNER_H_
