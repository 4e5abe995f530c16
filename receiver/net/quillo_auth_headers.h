// The device-authentication headers handed to the tablet: the serial
// number, a signature over the time and the serial number made with the
// device key (renewed at most every two hours), a session id, the device
// certificate and its chain. New credentials drop everything cached.

#ifndef RECEIVER_NET_QUILLO_AUTH_HEADERS_H_
#define RECEIVER_NET_QUILLO_AUTH_HEADERS_H_

#include <memory>
#include <optional>
#include <string>

#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/time/clock.h"
#include "base/time/time.h"
#include "net/http/http_request_headers.h"
#include "sdk/quillo_auth/client_auth_manager.h"

namespace ondrel {

class QuilloAuthHeaders : public ClientAuthManager::Observer {
 public:
  using HeadersCallback =
      base::OnceCallback<void(std::unique_ptr<net::HttpRequestHeaders>)>;

  static constexpr base::TimeDelta kRefreshInterval =
      base::TimeDelta::FromHours(2);

  // |manager| must outlive this object.
  explicit QuilloAuthHeaders(ClientAuthManager* manager);
  QuilloAuthHeaders(const QuilloAuthHeaders&) = delete;
  QuilloAuthHeaders& operator=(const QuilloAuthHeaders&) = delete;
  ~QuilloAuthHeaders() override;

  // Runs |callback| later on the calling sequence, unless this object is
  // destroyed first.
  void GetAuthHeaders(HeadersCallback callback);

  // ClientAuthManager::Observer:
  void OnCredsChanged() override;

  // |clock| must outlive this object.
  void SetClockForTesting(const base::Clock* clock) { clock_ = clock; }

 private:
  void EnsureSignatureUpdated(base::OnceClosure continuation);
  void UpdateSignature(base::OnceClosure continuation);
  void OnSignatureUpdated(const std::string& time_text,
                          base::OnceClosure continuation,
                          const std::string& signature);
  void FillHeaders(std::unique_ptr<net::HttpRequestHeaders> headers,
                   HeadersCallback callback);
  void EnsureCertificateHeaders();

  std::optional<base::Time> refresh_deadline_;
  std::string signature_time_;
  std::string signature_;   // Base64.
  std::string cert_;        // Base64 of the device certificate's DER.
  std::string cert_chain_;  // Base64 of each intermediate, joined by ";".
  ClientAuthManager* const manager_;
  const base::Clock* clock_;
  base::WeakPtrFactory<QuilloAuthHeaders> weak_factory_{this};
};

}  // namespace ondrel

#endif  // RECEIVER_NET_QUILLO_AUTH_HEADERS_H_
