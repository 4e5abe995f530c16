// The imported device certificate chain and private key; produces
// signatures asynchronously on the manager's signing sequence.

#ifndef SDK_QUILLO_AUTH_CLIENT_AUTH_SIGNER_H_
#define SDK_QUILLO_AUTH_CLIENT_AUTH_SIGNER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/functional/callback.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/clock.h"
#include "certificate/cert_utils.h"
#include "net/cert/x509_certificate.h"
#include "sdk/quillo_auth/ssl_private_key.h"

namespace ondrel {

class ClientAuthCreds;
class RevocationListSource;

class ClientAuthSigner : public base::RefCountedThreadSafe<ClientAuthSigner> {
 public:
  // An empty signature means failure.
  using SignCallback = base::OnceCallback<void(const std::string&)>;

  // |creds| may be null: a signer without credentials.
  ClientAuthSigner(base::scoped_refptr<base::SequencedTaskRunner> task_runner,
                   ClientAuthCreds* creds);

  // Runs |callback| once, later, on the calling sequence.
  virtual void SignWithAlgorithm(uint16_t algorithm, const std::string& data,
                                 SignCallback callback);

  // Verifies the device certificate chain at the current time, requiring a
  // revocation list from |source| (may be null), logs and records the
  // outcome. Skipped while the clock reads a year before 2016 (not yet set).
  virtual void CheckDeviceCert(RevocationListSource* source);

  bool cert_checked() const { return cert_checked_; }
  QuilloCertError verification_result() const { return verification_result_; }
  // |clock| must outlive the signer.
  void SetClockForTesting(const base::Clock* clock) { clock_ = clock; }

  const std::string& device_cert_der() const { return device_cert_der_; }
  const std::vector<std::string>& intermediates_der() const {
    return intermediates_der_;
  }
  const base::scoped_refptr<net::X509Certificate>& certificate() const {
    return certificate_;
  }

 protected:
  friend class base::RefCountedThreadSafe<ClientAuthSigner>;
  virtual ~ClientAuthSigner();

 private:
  void Init(ClientAuthCreds* creds);

  const base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  base::scoped_refptr<net::X509Certificate> certificate_;
  base::scoped_refptr<SSLPrivateKey> private_key_;
  std::string device_cert_der_;
  const base::Clock* clock_;
  bool cert_checked_ = false;
  QuilloCertError verification_result_ = QuilloCertError::ERR_UNEXPECTED;
  std::vector<std::string> intermediates_der_;
};

}  // namespace ondrel

#endif  // SDK_QUILLO_AUTH_CLIENT_AUTH_SIGNER_H_
