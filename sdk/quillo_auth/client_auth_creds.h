// The device's client-authentication credentials: the PEM certificate chain
// and a way to sign with the device key. One instance per process.

#ifndef SDK_QUILLO_AUTH_CLIENT_AUTH_CREDS_H_
#define SDK_QUILLO_AUTH_CLIENT_AUTH_CREDS_H_

#include <memory>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "net/cert/x509_certificate.h"
#include "sdk/quillo_auth/rsa_signer.h"
#include "sdk/quillo_auth/ssl_private_key.h"

namespace ondrel {

class ClientAuthCreds {
 public:
  virtual ~ClientAuthCreds();

  static bool HasInstance();
  // Takes ownership; the instance lives until the process ends.
  static void SetInstance(std::unique_ptr<ClientAuthCreds> creds);
  static ClientAuthCreds* Get();

  virtual base::scoped_refptr<RsaSigner> CreateSigner() = 0;
  virtual base::scoped_refptr<SSLPrivateKey> GetPrivateKey(
      base::scoped_refptr<base::SequencedTaskRunner> signing_task_runner);

  // Both outputs are set only on success.
  bool ImportCertificate(
      base::scoped_refptr<base::SequencedTaskRunner> signing_task_runner,
      base::scoped_refptr<net::X509Certificate>* cert,
      base::scoped_refptr<SSLPrivateKey>* key);

  const std::string& pem_chain() const { return pem_chain_; }

 protected:
  std::string pem_chain_;
};

// Credentials read from the factory files.
class PlatformClientAuthCreds : public ClientAuthCreds {
 public:
  // Installs the process-wide credentials once; always true.
  static bool Install();
  static void ResetForTesting();

  PlatformClientAuthCreds();
  ~PlatformClientAuthCreds() override;

  void Init();
  base::scoped_refptr<RsaSigner> CreateSigner() override;

 private:
  std::string key_blob_;
};

}  // namespace ondrel

#endif  // SDK_QUILLO_AUTH_CLIENT_AUTH_CREDS_H_
