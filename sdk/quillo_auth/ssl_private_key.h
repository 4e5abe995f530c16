// The TLS-style private-key interface through which the client-auth signer
// signs, and its implementation over an RsaSigner.

#ifndef SDK_QUILLO_AUTH_SSL_PRIVATE_KEY_H_
#define SDK_QUILLO_AUTH_SSL_PRIVATE_KEY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "sdk/quillo_auth/rsa_signer.h"

namespace ondrel {

// TLS SignatureScheme values (RFC 8446).
inline constexpr uint16_t kRsaPkcs1Sha1 = 0x0201;
inline constexpr uint16_t kRsaPkcs1Sha256 = 0x0401;

class SSLPrivateKey : public base::RefCountedThreadSafe<SSLPrivateKey> {
 public:
  // |error| is 0 or ERR_SSL_SIGNATURE_FAILED.
  using SignCallback =
      base::OnceCallback<void(int error, const std::vector<uint8_t>&)>;

  virtual std::string GetProviderName() = 0;
  virtual std::vector<uint16_t> GetAlgorithmPreferences() = 0;
  // Runs |callback| on the calling sequence.
  virtual void Sign(uint16_t algorithm, const std::vector<uint8_t>& input,
                    SignCallback callback) = 0;

 protected:
  friend class base::RefCountedThreadSafe<SSLPrivateKey>;
  virtual ~SSLPrivateKey() = default;
};

class SSLPrivateKeyQuilloInternal : public SSLPrivateKey {
 public:
  SSLPrivateKeyQuilloInternal(
      base::scoped_refptr<RsaSigner> signer,
      std::vector<uint16_t> algorithm_preferences,
      base::scoped_refptr<base::SequencedTaskRunner> signing_task_runner);

  std::string GetProviderName() override;
  std::vector<uint16_t> GetAlgorithmPreferences() override;
  void Sign(uint16_t algorithm, const std::vector<uint8_t>& input,
            SignCallback callback) override;

 private:
  ~SSLPrivateKeyQuilloInternal() override;

  const base::scoped_refptr<RsaSigner> signer_;
  const std::vector<uint16_t> algorithm_preferences_;
  const base::scoped_refptr<base::SequencedTaskRunner> signing_task_runner_;
};

// Digest, DigestInfo prefix and TEE signature of |input|; 0 or
// ERR_SSL_SIGNATURE_FAILED. Only PKCS #1 v1.5 schemes are signed.
int SSLPrivateKeyDoSign(const base::scoped_refptr<RsaSigner>& signer,
                        uint16_t algorithm, const std::vector<uint8_t>& input,
                        std::vector<uint8_t>* signature);

}  // namespace ondrel

#endif  // SDK_QUILLO_AUTH_SSL_PRIVATE_KEY_H_
