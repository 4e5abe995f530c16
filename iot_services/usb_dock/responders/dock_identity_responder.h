// DockIdentityResponder: tells the tablet what the dock is (request type
// 14): model, manufacturer, product, build facts, serial number, release
// channels, and the device-authentication headers with one more of its
// own, "QUILLO-JWT": a token signed with the device key whose claims come
// from the template of the latest configuration push, with placeholders
// such as "${QUILLO-SERIAL-NUM}" replaced by the dock's values. A token is
// reused for half its lifetime.
//
// The push is trusted as it comes (the tablet is the dock's one peer);
// nothing here checks a signature on it. Key material, tokens and
// signatures are never logged.

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_DOCK_IDENTITY_RESPONDER_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_DOCK_IDENTITY_RESPONDER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/in_flight_limit.h"
#include "base/memory/weak_ptr.h"
#include "base/time/clock.h"
#include "base/time/time.h"
#include "base/values.h"
#include "iot_services/usb_dock/link/dock_proto.h"
#include "iot_services/usb_dock/responders/dcs_manager.h"
#include "iot_services/usb_dock/responders/signing_limit.h"
#include "sdk/quillo_auth/jwt_builder.h"

class PrefService;
class PrefServiceFactory;

namespace net {
class HttpRequestHeaders;
}  // namespace net

namespace ondrel {

class ClientAuthManager;
class ClientAuthSigner;
class DeviceInfo;
class MessageRouter;
class QuilloAuthHeaders;
class QuilloSysInfo;
class SystemProperties;
class WhitelistInfo;

class DockIdentityResponder : public DcsManager::Observer {
 public:
  // A finished token and its "exp" claim.
  struct Jwt {
    std::string token;
    uint32_t expiry = 0;
  };

  // The application whose whitelisting information configures the token.
  static constexpr char kAppId[] = "B0E82C5F";
  // The token lifetime without a configuration push.
  static constexpr int32_t kDefaultLifetimeSeconds = 86400;
  // The most a token's claims may hold as written into it (JSON, escapes
  // included). A request whose token would hold more is refused. While the
  // template is expanded each name and value is charged what it takes
  // once written (quotes, colons, commas, brackets, escapes), so that a
  // request is refused as soon as it must be: where a placeholder would
  // grow a text beyond it, before the text is built, whatever later
  // placeholders would make of it.
  static constexpr size_t kMaxClaimsBytes = 64 * 1024;
  // The most of the template a request may walk, whatever the claims it
  // writes: each name and text by its bytes (a text gone over again, for
  // placeholders a value puts in, counts again) and each value, however
  // small, as kValueWork bytes. A template that asks for more is refused
  // as one whose claims are too large. A placeholder whose value never
  // changes (the application id, the session id) is put in once, when the
  // configuration arrives, wherever that gives what each request would
  // make of the text; such a text costs each request only what is left.
  static constexpr size_t kMaxTemplateWork = 4 * kMaxClaimsBytes;
  static constexpr size_t kValueWork = 32;

  // Must be made on |router|'s sequence; nothing given is owned.
  DockIdentityResponder(MessageRouter* router, QuilloSysInfo* sys_info,
                        SystemProperties* system_properties,
                        PrefServiceFactory* pref_factory);
  DockIdentityResponder(const DockIdentityResponder&) = delete;
  DockIdentityResponder& operator=(const DockIdentityResponder&) = delete;
  ~DockIdentityResponder() override;

  // Request type 14. Refused at once (SigningLimit) while
  // SigningLimit::kMaxInFlight requests wait for their headers or token.
  void HandleDockIdentityRequest(dock_proto::DockRequest request);

  // DcsManager::Observer:
  void OnConfigurationApplied(
      const receiver::proto::BaseConfiguration& config) override;

  // The wall clock of the token and of the authentication headers; must
  // outlive the responder.
  void SetClockForTesting(const base::Clock* clock);

 private:
  // |slot| stays with the request until its reply is built.
  void OnAuthHeaders(base::InFlightLimit::Slot slot,
                     dock_proto::DockRequest request,
                     std::unique_ptr<net::HttpRequestHeaders> headers);
  // Sets |expiry| to the token's "exp" claim. None when the claims exceed
  // kMaxClaimsBytes.
  std::optional<std::string> BuildJwtSigningInput(
      const ClientAuthSigner& signer, base::Time now, uint32_t* expiry);
  // The signing input and expiry travel with the signature: a second
  // request may build another token while this one is being signed.
  void OnJwtSigned(base::InFlightLimit::Slot slot,
                   dock_proto::DockRequest request,
                   std::unique_ptr<net::HttpRequestHeaders> headers,
                   std::string signing_input, uint32_t expiry,
                   base::Time issued_at, const std::string& signature);
  void AddJwtAndRespond(dock_proto::DockRequest request,
                        std::unique_ptr<net::HttpRequestHeaders> headers,
                        std::optional<Jwt> jwt);
  void SendDockIdentity(const dock_proto::DockRequest& request,
                        const net::HttpRequestHeaders& headers);
  // |router| spaces the failure lines of every responder.
  static void OnDockIdentitySent(MessageRouter* router,
                                 const std::string& request_id,
                                 uint64_t sequence_number, bool success);

  // Derives the two public-key texts from the stored private key.
  bool LoadKeyPairValues();

  // The expansion of one token's template: the bytes left of
  // kMaxClaimsBytes and of kMaxTemplateWork, and each placeholder's value
  // once it has been made.
  struct Expansion;
  // Both take what they produce from the expansion's budget and give none
  // when it runs out.
  std::optional<base::Value> ExpandClaimValue(const base::Value& value,
                                              Expansion* expansion);
  std::optional<std::string> ExpandPlaceholders(std::string_view text,
                                                Expansion* expansion);
  // Expands |text| in one pass from left to right into |expanded|. That
  // gives what the table's row-by-row replacement gives whenever no
  // placeholder can be formed of a value and the text around it: when
  // every "$" of the text begins a placeholder of the table and no value
  // put in holds a "$". Otherwise it leaves the text to the rows.
  enum class OnePass { kExpanded, kLeftToTheRows, kBeyondTheBound };
  OnePass ExpandInOnePass(std::string_view text, Expansion* expansion,
                          std::string* expanded);
  // The value of the placeholder of |row| in the placeholder table, made
  // the first time the token asks for it. The private data is not copied.
  std::string_view PlaceholderValue(size_t row, Expansion* expansion);
  // The token lifetime the latest push asks for; never negative.
  int64_t LifetimeSeconds() const;

  MessageRouter* const router_;
  QuilloSysInfo* const sys_info_;
  std::unique_ptr<DeviceInfo> device_info_;
  SystemProperties* const system_properties_;
  std::unique_ptr<PrefService> prefs_;
  std::unique_ptr<ClientAuthManager> client_auth_manager_;
  std::unique_ptr<QuilloAuthHeaders> header_builder_;
  std::unique_ptr<JwtBuilder> jwt_builder_;
  std::unique_ptr<WhitelistInfo> whitelist_info_;
  std::string ckp_modulus_;
  std::string ckp_public_exponent_;
  bool key_values_ready_ = false;
  // The last token signed. It is reused while the wall clock reads from its
  // issue time up to (not including) |jwt_valid_until_|.
  Jwt jwt_;
  base::Time jwt_issued_at_;
  base::Time jwt_valid_until_;
  const base::Clock* clock_;
  SigningLimit signings_{"dock identity"};
  base::WeakPtrFactory<DockIdentityResponder> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_DOCK_IDENTITY_RESPONDER_H_
