// AuthenticationResponder: proves the dock's identity to the tablet. It
// answers authentication requests (type 12) with a device-key signature
// over the dock's cloud device id, the BSSID in its certificate and the
// tablet's nonce, together with its certificate chain. It also owns the
// cloud device id, made once and kept in the preference file.

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_AUTHENTICATION_RESPONDER_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_AUTHENTICATION_RESPONDER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/functional/callback.h"
#include "base/in_flight_limit.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "iot_services/usb_dock/link/dock_proto.h"
#include "iot_services/usb_dock/responders/signing_limit.h"

class PrefService;
class PrefServiceFactory;

namespace net {
class X509Certificate;
}  // namespace net

namespace ondrel {

class ClientAuthManager;
class MessageRouter;
class QuilloSysInfo;

inline constexpr char kCloudDeviceIdPref[] = "cloud-device-id";
inline constexpr char kFailedCloudDeviceIdGenerationsPref[] =
    "failed-cloud-device-id-generations";

class AuthenticationResponder {
 public:
  using BssidProvider = base::RepeatingCallback<std::string(
      const base::scoped_refptr<net::X509Certificate>& certificate)>;

  // The BSSID comes from the device certificate's common name.
  AuthenticationResponder(MessageRouter* router, QuilloSysInfo* sys_info,
                          PrefServiceFactory* pref_factory);
  // Must be made on |router|'s sequence; |router|, |sys_info| and
  // |pref_factory| are not owned.
  AuthenticationResponder(MessageRouter* router, QuilloSysInfo* sys_info,
                          PrefServiceFactory* pref_factory,
                          BssidProvider bssid_provider);
  AuthenticationResponder(const AuthenticationResponder&) = delete;
  AuthenticationResponder& operator=(const AuthenticationResponder&) = delete;
  ~AuthenticationResponder();

  // Request type 12. Refused at once (SigningLimit) while
  // SigningLimit::kMaxInFlight requests are being signed.
  void HandleAuthenticationRequest(dock_proto::DockRequest request);

 private:
  // |slot| goes once the reply is built.
  void OnSignatureReady(base::InFlightLimit::Slot slot,
                        dock_proto::DockRequest request,
                        std::string cloud_device_id, std::string bssid,
                        std::string certificate_chain,
                        const std::string& signature);
  void Reply(dock_proto::DockResponse response);
  // |router| spaces the failure lines of every responder.
  static void OnAuthenticationResponseSent(MessageRouter* router,
                                           const std::string& request_id,
                                           uint64_t sequence_number,
                                           bool success);

  MessageRouter* const router_;
  // Kept for the dock service; not read here.
  [[maybe_unused]] QuilloSysInfo* const sys_info_;
  std::unique_ptr<PrefService> prefs_;
  std::unique_ptr<ClientAuthManager> client_auth_manager_;
  BssidProvider bssid_provider_;
  SigningLimit signings_{"authentication"};
  base::WeakPtrFactory<AuthenticationResponder> weak_factory_{this};
};

// The stored cloud device id, or a new one (32 upper-case hexadecimal
// characters) when none is stored; the caller stores it.
std::string GetOrCreateCloudDeviceId(PrefService* prefs);

// The last word of the certificate's common name as a BSSID
// ("00:1A:2B:3C:4D:5E"); "" (logged) when it cannot be one.
std::string GetBssidFromCertificate(
    const base::scoped_refptr<net::X509Certificate>& certificate);

// One PEM CERTIFICATE block with 64-character lines; "" for no bytes.
std::string EncodeCertificatePem(std::string_view der);

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_AUTHENTICATION_RESPONDER_H_
