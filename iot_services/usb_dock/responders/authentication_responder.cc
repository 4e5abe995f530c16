/*
 * Signs a text made of cloud device id, BSSID and nonce, and replies with the signature, the id,
 * the BSSID and the certificate chain. HandleAuthenticationRequest gathers these and starts an
 * asynchronous signing; OnSignatureReady builds the reply from the values bound at that moment, so
 * the reply and the signed text come from the same id and BSSID. Refusals and answers alike leave
 * through Reply. The constructor settles the cloud device id before it registers for requests.
 */
#include "iot_services/usb_dock/responders/authentication_responder.h"

#include <optional>
#include <utility>

#include "base/base64.h"
#include "base/check.h"
#include "base/functional/bind.h"
#include "base/log_rate_limiter.h"
#include "base/logging.h"
#include "base/strings/log_escape.h"
#include "base/strings/string_number_conversions.h"
#include "base/uuid.h"
#include "certificate/credential_prefs.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"
#include "components/prefs/pref_service_factory.h"
#include "crypto/sha2.h"
#include "iot_services/usb_dock/link/dock_response_builder.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "net/cert/x509_certificate.h"
#include "sdk/quillo_auth/client_auth_creds.h"
#include "sdk/quillo_auth/client_auth_manager.h"
#include "sdk/quillo_auth/client_auth_signer.h"
#include "sdk/quillo_auth/ssl_private_key.h"

namespace ondrel {
namespace {

constexpr RequestType kAuthenticationType = 12;
// The application identifier that also prefixes the dock identity's ids.
constexpr char kAppId[] = "B0E82C5F";
constexpr char kParseError[] = "Error parsing AuthenticationRequest.";
constexpr size_t kPemLineLength = 64;

// Upper-case hexadecimal of the first 16 bytes of SHA-256 of |text|.
std::string HalfSha256Hex(const std::string& text) {
  return base::HexEncode(crypto::Sha256HashString(text).substr(0, 16));
}

// The tablet checks the signature over zero-terminated texts, so each value
// is signed up to its first NUL byte; a nonce with an embedded NUL is cut
// there on purpose.
std::string_view UpToNul(std::string_view value) {
  // Without a NUL, find() gives npos and substr() keeps the whole value.
  return value.substr(0, value.find('\0'));
}

}  // namespace

AuthenticationResponder::AuthenticationResponder(
    MessageRouter* router, QuilloSysInfo* sys_info,
    PrefServiceFactory* pref_factory)
    : AuthenticationResponder(router, sys_info, pref_factory,
                              base::BindRepeating(&GetBssidFromCertificate)) {}

AuthenticationResponder::AuthenticationResponder(
    MessageRouter* router, QuilloSysInfo* sys_info,
    PrefServiceFactory* pref_factory, BssidProvider bssid_provider)
    : router_(router),
      sys_info_(sys_info),
      bssid_provider_(std::move(bssid_provider)) {
  PlatformClientAuthCreds::Install();
  // The pref service is built from this registry, so the prefs are registered before Create().
  // GetOrCreateCloudDeviceId reads both cloud device id prefs.
  auto registry = base::MakeRefCounted<PrefRegistry>();
  RegisterPkcs8RsaPrivateKeyPref(registry.get());
  RegisterCertificatePrefs(registry.get());
  registry->RegisterString(kCloudDeviceIdPref, "");
  registry->RegisterInteger(kFailedCloudDeviceIdGenerationsPref, 0);
  prefs_ = pref_factory->Create(registry);
  // Without a task runner the manager signs on a thread of its own.
  client_auth_manager_ = std::make_unique<ClientAuthManager>(prefs_.get());
  client_auth_manager_->Initialize();
  // An id that is already stored is simply written back. The commit asks for the write now, so
  // that a newly made id is not lost to a delayed write.
  prefs_->SetString(kCloudDeviceIdPref, GetOrCreateCloudDeviceId(prefs_.get()));
  prefs_->CommitPendingWrite();

  // Weak pointers must be used and invalidated on one sequence, and the router gets one below.
  CHECK(router_->task_runner()->RunsTasksInCurrentSequence());
  // The destructor does not unregister this callback; the weak pointer turns requests that arrive
  // afterwards into no-ops.
  router_->AddRequestCallback(
      base::BindRepeating(&AuthenticationResponder::HandleAuthenticationRequest,
                          weak_factory_.GetWeakPtr()),
      kAuthenticationType);
}

AuthenticationResponder::~AuthenticationResponder() {
  // Invalidated first, so that a signature still on its way finds no object to call. The manager
  // goes before the prefs because it holds a plain pointer to them.
  weak_factory_.InvalidateWeakPtrs();
  bssid_provider_.Reset();
  client_auth_manager_.reset();
  prefs_.reset();
}

void AuthenticationResponder::HandleAuthenticationRequest(
    dock_proto::DockRequest request) {
  dock_proto::DovrelDockRequest vendor_request;
  // UnpackTo() fails both for another message type and for bytes that do not parse, so these get
  // the same reply as a request with no vendor part.
  if (!request.has_vendor_request() ||
      !request.vendor_request().UnpackTo(&vendor_request)) {
    LOG(WARNING) << kParseError;
    Reply(CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                       kParseError));
    return;
  }
  // Taken after parsing, so a malformed request uses no slot. The slot then moves into the
  // signature callback and stays taken until that callback has run or is dropped.
  std::optional<base::InFlightLimit::Slot> slot = signings_.TryAcquire();
  if (!slot) {
    Reply(CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                       SigningLimit::kBusyMessage));
    return;
  }
  // Refers into vendor_request and is valid only during this call; text takes a copy below. An
  // absent nonce reads as empty, so the signed text then ends in a comma.
  const std::string& nonce = vendor_request.authentication_request().nonce();

  const base::scoped_refptr<ClientAuthSigner> signer =
      client_auth_manager_->GetSigner();
  // The device certificate comes first, then the intermediates in the signer's order, with "|"
  // between the PEM blocks: "leaf|intermediate".
  std::string chain = EncodeCertificatePem(signer->device_cert_der());
  for (const std::string& intermediate : signer->intermediates_der()) {
    chain += "|" + EncodeCertificatePem(intermediate);
  }

  // The constructor has stored an id already, so this runs only if the pref has come to read as
  // empty since.
  std::string cloud_device_id = prefs_->GetString(kCloudDeviceIdPref);
  if (cloud_device_id.empty()) {
    cloud_device_id = GetOrCreateCloudDeviceId(prefs_.get());
    prefs_->SetString(kCloudDeviceIdPref, cloud_device_id);
    prefs_->CommitPendingWrite();
  }
  std::string bssid = bssid_provider_.Run(signer->certificate());

  // Id "AB", BSSID "00:1A:2B:3C:4D:5E" and nonce "n0nce" give "AB,00:1A:2B:3C:4D:5E,n0nce". An
  // empty BSSID leaves two commas in a row. Only the signed copy is cut at a NUL; the reply
  // carries the id and BSSID whole.
  std::string text(UpToNul(cloud_device_id));
  text += ",";
  text += UpToNul(bssid);
  text += ",";
  text += UpToNul(nonce);

  LOG(INFO) << "Before signing.";
  // text owns its bytes, so moving the id and BSSID into the callback within the same call cannot
  // disturb it.
  signer->SignWithAlgorithm(
      kRsaPkcs1Sha256, text,
      base::BindOnce(&AuthenticationResponder::OnSignatureReady,
                     weak_factory_.GetWeakPtr(), std::move(*slot),
                     std::move(request),
                     std::move(cloud_device_id), std::move(bssid),
                     std::move(chain)));
}

void AuthenticationResponder::OnSignatureReady(base::InFlightLimit::Slot slot,
                                               dock_proto::DockRequest request,
                                               std::string cloud_device_id,
                                               std::string bssid,
                                               std::string certificate_chain,
                                               const std::string& signature) {
  const std::string encoded = base::Base64Encode(signature);
  LOG(INFO) << "After signing.";
  dock_proto::DovrelDockResponse vendor_response;
  dock_proto::AuthenticationResponse* authentication =
      vendor_response.mutable_authentication_response();
  authentication->set_signature(encoded);
  authentication->set_certificate_chain(std::move(certificate_chain));
  authentication->set_cloud_device_id(std::move(cloud_device_id));
  authentication->set_bssid(std::move(bssid));
  // The request travelled with the signing so that the reply can be made out to it.
  dock_proto::DockResponse response =
      CreateDockResponse(request, dock_proto::REQUEST_SUCCESS);
  response.mutable_vendor_response()->PackFrom(vendor_response);
  Reply(std::move(response));
}

void AuthenticationResponder::Reply(dock_proto::DockResponse response) {
  // Bound to the router and not to this object, so a failed send is still logged when the
  // responder is gone by then.
  router_->SendResponse(
      std::move(response),
      base::BindOnce(&AuthenticationResponder::OnAuthenticationResponseSent,
                     router_));
}

// static
void AuthenticationResponder::OnAuthenticationResponseSent(
    MessageRouter* router, const std::string& request_id,
    uint64_t sequence_number, bool success) {
  size_t held_back;
  // Success is tested first, so sends that worked do not reach the limiter. held_back starts
  // without a value and is read only past this return.
  if (success || !router->ShouldLogSendFailure(&held_back)) return;
  LOG(WARNING) << "The AuthenticationResponse message failed to send. "
                  "request_id="
               << base::EscapeForLog(request_id, MessageRouter::kLoggedIdLength)
               << ", sequence_number=" << sequence_number
               << base::LogRateLimiter::HeldBack(held_back);
}

std::string GetOrCreateCloudDeviceId(PrefService* prefs) {
  std::string stored = prefs->GetString(kCloudDeviceIdPref);
  if (!stored.empty()) return stored;
  // The seed is the UUID's text followed by the failure count, so a count of 0 appends "0". Each
  // call with nothing stored draws a new UUID and gives a different id, which is why callers must
  // store the result.
  const std::string seed = base::Uuid::GenerateRandomV4().AsLowercaseString() +
                           base::NumberToString(prefs->GetInteger(
                               kFailedCloudDeviceIdGenerationsPref));
  return HalfSha256Hex(kAppId + HalfSha256Hex(seed));
}

std::string GetBssidFromCertificate(
    const base::scoped_refptr<net::X509Certificate>& certificate) {
  // A null certificate counts as an empty name and ends in the no-space branch below.
  const std::string common_name =
      certificate ? certificate->subject().common_name : std::string();
  const size_t space = common_name.rfind(' ');
  if (space == std::string::npos) {
    LOG(ERROR) << "Unexpected cert common name format, can't find BSSID";
    return "";
  }
  // A name that ends in a space leaves an empty word, which the length check refuses.
  const std::string word = common_name.substr(space + 1);
  // Twelve digits and five colons make 17 characters: the word has its separators already and is
  // returned unchanged.
  if (word.size() == 17) return word;
  if (word.size() != 12) {
    LOG(ERROR) << "Incorrect BSSID length in cert common name";
    return "";
  }
  std::string bssid;
  // "001A2B3C4D5E" gives "00" at i = 0, ":1A" at i = 2 and so on to ":5E" at i = 10. Letter case
  // is kept.
  for (size_t i = 0; i < word.size(); i += 2) {
    if (i) bssid += ":";
    bssid += word.substr(i, 2);
  }
  return bssid;
}

std::string EncodeCertificatePem(std::string_view der) {
  if (der.empty()) return "";
  const std::string base64 = base::Base64Encode(der);
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  // 100 bytes make 136 base64 characters, written as lines of 64, 64 and 8; substr() shortens the
  // last one by itself.
  for (size_t i = 0; i < base64.size(); i += kPemLineLength) {
    pem += base64.substr(i, kPemLineLength);
    pem += "\n";
  }
  pem += "-----END CERTIFICATE-----\n";
  return pem;
}

}  // namespace ondrel
