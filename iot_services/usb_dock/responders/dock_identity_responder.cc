#include "iot_services/usb_dock/responders/dock_identity_responder.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/check.h"
#include "base/functional/bind.h"
#include "base/json/string_escape.h"
#include "base/log_rate_limiter.h"
#include "base/logging.h"
#include "base/strings/log_escape.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_util.h"
#include "base/time/default_clock.h"
#include "certificate/credential_prefs.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"
#include "components/prefs/pref_service_factory.h"
#include "crypto/rsa_private_key.h"
#include "iot_services/usb_dock/link/dock_response_builder.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "iot_services/usb_dock/responders/authentication_responder.h"
#include "net/http/http_request_headers.h"
#include "protos/receiver_configuration.pb.h"
#include "receiver/net/quillo_auth_headers.h"
#include "receiver/net/whitelist_info.h"
#include "sdk/quillo_auth/client_auth_creds.h"
#include "sdk/quillo_auth/client_auth_manager.h"
#include "sdk/quillo_auth/client_auth_signer.h"
#include "sdk/quillo_auth/ssl_private_key.h"
#include "service_base/device_info.h"
#include "service_base/system_properties.h"
#include "service_base/system_property.h"
#include "shlib/sys_info/quillo_sys_info.h"

namespace ondrel {
namespace {

constexpr RequestType kDockIdentityType = 14;
constexpr char kJwtHeader[] = "QUILLO-JWT";
constexpr int kStableBuildType = 2;

// The placeholder table: its rows in the order their values are put in.
enum PlaceholderRow : size_t {
  kSerialNumberRow,
  kAppIdRow,
  kSessionIdRow,
  kAppDeviceIdRow,
  kProductionRow,
  kPrivateDataRow,
  kCkpModulusRow,
  kCkpPublicExponentRow,
  kPlaceholderRows,
};
constexpr std::string_view kPlaceholders[kPlaceholderRows] = {
    "${QUILLO-SERIAL-NUM}",  "${QUILLO-APP-ID}",
    "${QUILLO-SESSION-ID}",  "${QUILLO-APP-DEVICE-ID}",
    "${QUILLO-PROD}",        "${QUILLO-PRIVATE-DATA}",
    "${QUILLO-CKP-MODULUS}", "${QUILLO-CKP-PUBLIC-EXPONENT}",
};

// A JSON number for a time claim; beyond the range of a JSON integer value
// it is an integral double, which the token writer prints without ".0".
base::Value NumericDate(int64_t seconds) {
  if (seconds >= std::numeric_limits<int>::min() &&
      seconds <= std::numeric_limits<int>::max()) {
    return base::Value(static_cast<int>(seconds));
  }
  return base::Value(static_cast<double>(seconds));
}

std::string Base64UrlOf(const std::vector<uint8_t>& bytes) {
  return Base64UrlEncode(std::string_view(
      reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Takes |size| bytes from |budget|; false when fewer are left.
bool Spend(size_t size, size_t* budget) {
  if (size > *budget) return false;
  *budget -= size;
  return true;
}

// What a member's name takes in the claims: quoted and escaped, a colon,
// and the comma that parts it from its neighbour.
size_t WrittenNameSize(std::string_view name) {
  return base::EscapedJSONStringSize(name, /*put_in_quotes=*/true) + 2;
}

// The least a number, a boolean or none takes once written.
size_t WrittenScalarSize(const base::Value& value) {
  switch (value.type()) {
    case base::Value::Type::BOOLEAN:
      return value.GetBool() ? 4 : 5;
    case base::Value::Type::INTEGER:
      return base::NumberToString(value.GetInt()).size();
    case base::Value::Type::DOUBLE:
      return 1;
    default:
      return 4;  // "null"
  }
}

// Claims the responder sets itself; the template's own are overwritten, so
// they are neither expanded nor counted.
bool IsTimeClaim(std::string_view name) {
  return name == "iat" || name == "exp";
}

// Puts in, once for every request to come, the placeholders whose values
// never change: where every "$" of a text begins the application id's or
// the session id's placeholder, the text each request would make is that
// text with both put in (neither value holds a "$", so no placeholder can
// be formed of a value and the text around it, and none is left for a
// later row). Other texts are left as they are.
void PutInFixedPlaceholders(std::string* text) {
  size_t dollar = text->find('$');
  if (dollar == std::string::npos) return;
  const std::string_view fixed[][2] = {
      {kPlaceholders[kAppIdRow], DockIdentityResponder::kAppId},
      {kPlaceholders[kSessionIdRow], std::string_view()},
  };
  std::string expanded;
  size_t copied = 0;
  for (; dollar != std::string::npos; dollar = text->find('$', copied)) {
    const std::string_view rest = std::string_view(*text).substr(dollar);
    const auto* row = std::find_if(
        std::begin(fixed), std::end(fixed),
        [rest](const auto& pair) { return rest.starts_with(pair[0]); });
    if (row == std::end(fixed)) return;
    expanded.append(*text, copied, dollar - copied);
    expanded.append((*row)[1]);
    copied = dollar + (*row)[0].size();
  }
  expanded.append(*text, copied);
  *text = std::move(expanded);
}

// The same over every text of a template. The depth is the JSON reader's
// bound.
void PutInFixedPlaceholders(base::Value* value) {
  if (std::string* text = value->GetIfString()) {
    PutInFixedPlaceholders(text);
  } else if (base::Value::Dict* dict = value->GetIfDict()) {
    for (auto& [name, member] : *dict) PutInFixedPlaceholders(&member);
  } else if (base::Value::List* list = value->GetIfList()) {
    for (base::Value& item : *list) PutInFixedPlaceholders(&item);
  }
}

// Replaces every |placeholder| in |text| by |value| in one pass over the
// text, unless that would grow the text beyond |limit| bytes. The growth is
// counted before anything is built, so a short template cannot make a huge
// text.
bool ReplaceWithin(std::string* text, std::string_view placeholder,
                   std::string_view value, size_t limit) {
  if (value.size() > placeholder.size()) {
    size_t occurrences = 0;
    for (size_t found = text->find(placeholder); found != std::string::npos;
         found = text->find(placeholder, found + placeholder.size())) {
      ++occurrences;
    }
    const size_t room = limit > text->size() ? limit - text->size() : 0;
    if (occurrences > room / (value.size() - placeholder.size())) return false;
  }
  base::ReplaceSubstringsAfterOffset(text, 0, placeholder, value);
  return true;
}

}  // namespace

struct DockIdentityResponder::Expansion {
  size_t budget = kMaxClaimsBytes;
  size_t work = kMaxTemplateWork;
  // The values made so far, by row; a value that lies in the responder
  // already (the private data, the key texts) is viewed, never made.
  std::optional<std::string> made[kPlaceholderRows];
  // Whether each value, once looked at, holds a "$".
  std::optional<bool> holds_dollar[kPlaceholderRows];
};

DockIdentityResponder::DockIdentityResponder(
    MessageRouter* router, QuilloSysInfo* sys_info,
    SystemProperties* system_properties, PrefServiceFactory* pref_factory)
    : router_(router),
      sys_info_(sys_info),
      device_info_(std::make_unique<DeviceInfo>(sys_info)),
      system_properties_(system_properties),
      jwt_builder_(std::make_unique<JwtBuilder>()),
      clock_(base::DefaultClock::GetInstance()) {
  PlatformClientAuthCreds::Install();
  auto registry = base::MakeRefCounted<PrefRegistry>();
  RegisterPkcs8RsaPrivateKeyPref(registry.get());
  RegisterCertificatePrefs(registry.get());
  registry->RegisterString(kCloudDeviceIdPref, "");
  prefs_ = pref_factory->Create(registry);
  // Without a task runner the manager signs on a thread of its own.
  client_auth_manager_ = std::make_unique<ClientAuthManager>(prefs_.get());
  header_builder_ =
      std::make_unique<QuilloAuthHeaders>(client_auth_manager_.get());
  client_auth_manager_->Initialize();

  CHECK(router_->task_runner()->RunsTasksInCurrentSequence());
  router_->AddRequestCallback(
      base::BindRepeating(&DockIdentityResponder::HandleDockIdentityRequest,
                          weak_factory_.GetWeakPtr()),
      kDockIdentityType);
}

DockIdentityResponder::~DockIdentityResponder() {
  weak_factory_.InvalidateWeakPtrs();
  ckp_modulus_.clear();
  ckp_public_exponent_.clear();
  whitelist_info_.reset();
  jwt_builder_.reset();
  header_builder_.reset();
  client_auth_manager_.reset();
  prefs_.reset();
  device_info_.reset();
}

void DockIdentityResponder::SetClockForTesting(const base::Clock* clock) {
  clock_ = clock;
  header_builder_->SetClockForTesting(clock);
}

void DockIdentityResponder::HandleDockIdentityRequest(
    dock_proto::DockRequest request) {
  // The router hands over type 14 only once the request unpacked; a request
  // that does not is refused rather than trusted.
  dock_proto::DovrelDockRequest vendor_request;
  if (!request.vendor_request().UnpackTo(&vendor_request)) {
    LOG(ERROR) << "Dovrel dock request not found in request #"
               << base::EscapeForLog(request.request_id());
    router_->SendResponse(
        CreateDockResponseWithStatus(
            request, dock_proto::REQUEST_FAILED,
            "Internal message handling error in dock software."),
        base::BindOnce(&DockIdentityResponder::OnDockIdentitySent, router_));
    return;
  }
  std::optional<base::InFlightLimit::Slot> slot = signings_.TryAcquire();
  if (!slot) {
    router_->SendResponse(
        CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                     SigningLimit::kBusyMessage),
        base::BindOnce(&DockIdentityResponder::OnDockIdentitySent, router_));
    return;
  }
  header_builder_->GetAuthHeaders(base::BindOnce(
      &DockIdentityResponder::OnAuthHeaders, weak_factory_.GetWeakPtr(),
      std::move(*slot), std::move(request)));
}

void DockIdentityResponder::OnAuthHeaders(
    base::InFlightLimit::Slot slot, dock_proto::DockRequest request,
    std::unique_ptr<net::HttpRequestHeaders> headers) {
  const base::scoped_refptr<ClientAuthSigner> signer =
      client_auth_manager_->GetSigner();
  const base::Time now = clock_->Now();
  // A clock set back before the token was issued makes it unusable: its
  // "iat" would lie in the future.
  if (!jwt_.token.empty() && now >= jwt_issued_at_ && now < jwt_valid_until_) {
    AddJwtAndRespond(std::move(request), std::move(headers), jwt_);
    return;
  }
  uint32_t expiry = 0;
  std::optional<std::string> signing_input =
      BuildJwtSigningInput(*signer, now, &expiry);
  if (!signing_input) {
    // Nothing is signed or cached: the next request tries again with the
    // template it finds then.
    LOG(ERROR) << "The JWT claims exceed " << kMaxClaimsBytes
               << " bytes; refusing the dock identity request #"
               << base::EscapeForLog(request.request_id());
    router_->SendResponse(
        CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                     "JWT claims too large."),
        base::BindOnce(&DockIdentityResponder::OnDockIdentitySent, router_));
    return;
  }
  const std::string to_sign = *signing_input;
  signer->SignWithAlgorithm(
      kRsaPkcs1Sha256, to_sign,
      base::BindOnce(&DockIdentityResponder::OnJwtSigned,
                     weak_factory_.GetWeakPtr(), std::move(slot),
                     std::move(request),
                     std::move(headers), std::move(*signing_input), expiry,
                     now));
}

int64_t DockIdentityResponder::LifetimeSeconds() const {
  if (!whitelist_info_) return kDefaultLifetimeSeconds;
  // A negative lifetime from a push gives a token that expires at once.
  return std::max<int64_t>(whitelist_info_->token_lifetime_seconds, 0);
}

std::optional<std::string> DockIdentityResponder::BuildJwtSigningInput(
    const ClientAuthSigner& signer, base::Time now, uint32_t* expiry) {
  if (!key_values_ready_) key_values_ready_ = LoadKeyPairValues();
  const int64_t iat = (now - base::Time::UnixEpoch()).InSeconds();
  // In 64 bits, then clamped to what the claim holds.
  *expiry = static_cast<uint32_t>(
      std::clamp<int64_t>(iat + LifetimeSeconds(), 0,
                          std::numeric_limits<uint32_t>::max()));

  jwt_builder_->Reset();
  if (whitelist_info_) {
    Expansion expansion;
    for (const auto& [key, value] : whitelist_info_->claim_set_template) {
      if (IsTimeClaim(key)) continue;
      std::optional<base::Value> expanded;
      // The name's bytes are walked to count what it takes written.
      if (Spend(key.size(), &expansion.work) &&
          Spend(WrittenNameSize(key), &expansion.budget)) {
        expanded = ExpandClaimValue(value, &expansion);
      }
      if (!expanded) {
        jwt_builder_->Reset();
        return std::nullopt;
      }
      jwt_builder_->SetClaim(key, std::move(*expanded));
    }
  }
  jwt_builder_->SetClaim("iat", NumericDate(iat));
  jwt_builder_->SetClaim("exp", NumericDate(*expiry));
  if (whitelist_info_ && (whitelist_info_->flags & INCLUDE_CERT_IN_JWT)) {
    jwt_builder_->SetCertificateChain(signer.device_cert_der(),
                                      signer.intermediates_der());
  }
  jwt_builder_->CreateSigningInput(/*elliptic=*/false);
  // The bound is on the claims as written: escapes make six bytes of one.
  if (jwt_builder_->claims_size() > kMaxClaimsBytes) {
    jwt_builder_->Reset();
    return std::nullopt;
  }
  return jwt_builder_->signing_input();
}

void DockIdentityResponder::OnJwtSigned(
    base::InFlightLimit::Slot slot, dock_proto::DockRequest request,
    std::unique_ptr<net::HttpRequestHeaders> headers, std::string signing_input,
    uint32_t expiry, base::Time issued_at, const std::string& signature) {
  if (signature.empty()) {
    AddJwtAndRespond(std::move(request), std::move(headers), std::nullopt);
    return;
  }
  jwt_.token = std::move(signing_input) + "." + Base64UrlEncode(signature);
  jwt_.expiry = expiry;
  jwt_issued_at_ = issued_at;
  // Half the lifetime, counted from now; the addition saturates.
  jwt_valid_until_ = clock_->Now() + base::Seconds(LifetimeSeconds()) / 2;
  AddJwtAndRespond(std::move(request), std::move(headers), jwt_);
}

void DockIdentityResponder::AddJwtAndRespond(
    dock_proto::DockRequest request,
    std::unique_ptr<net::HttpRequestHeaders> headers, std::optional<Jwt> jwt) {
  if (jwt && !jwt->token.empty()) {
    headers->SetHeader(kJwtHeader, jwt->token);
  } else {
    LOG(ERROR) << "Failed to generate JWT.";
  }
  SendDockIdentity(request, *headers);
}

void DockIdentityResponder::SendDockIdentity(
    const dock_proto::DockRequest& request,
    const net::HttpRequestHeaders& headers) {
  LOG(INFO) << "Authentication Headers computed, sending response.";
  dock_proto::DovrelDockResponse vendor_response;
  dock_proto::DockIdentity* identity = vendor_response.mutable_dock_identity();
  identity->set_device_model(sys_info_->GetDeviceModel());
  identity->set_manufacturer(sys_info_->GetManufacturer());
  identity->set_product_name(sys_info_->GetProductName());
  identity->set_build_number(sys_info_->GetSystemBuildNumber());
  identity->set_build_type(
      static_cast<dock_proto::BuildType>(sys_info_->GetBuildType() + 1));
  identity->set_release_channel(sys_info_->GetSystemReleaseChannel());
  identity->set_serial_no(sys_info_->GetSerialNumber());
  for (const net::HttpRequestHeaders::HeaderEntry& header : headers.headers()) {
    // The first value of a name stays.
    identity->mutable_auth_headers()->insert({header.key, header.value});
  }
  identity->set_board(sys_info_->GetBoardName());
  identity->set_virtual_release_channel(system_properties_->GetVirtualTrack());
  identity->set_image_build_type(GetSystemProperty("ro.build.type"));

  dock_proto::DockResponse response =
      CreateDockResponse(request, dock_proto::REQUEST_SUCCESS);
  response.mutable_vendor_response()->PackFrom(vendor_response);
  router_->SendResponse(
      std::move(response),
      base::BindOnce(&DockIdentityResponder::OnDockIdentitySent, router_));
}

// static
void DockIdentityResponder::OnDockIdentitySent(MessageRouter* router,
                                               const std::string& request_id,
                                               uint64_t sequence_number,
                                               bool success) {
  size_t held_back;
  if (success || !router->ShouldLogSendFailure(&held_back)) return;
  LOG(WARNING) << "The DockIdentityResponse message failed to send. "
                  "request_id="
               << base::EscapeForLog(request_id, MessageRouter::kLoggedIdLength)
               << " sequence_number=" << sequence_number
               << base::LogRateLimiter::HeldBack(held_back);
}

void DockIdentityResponder::OnConfigurationApplied(
    const receiver::proto::BaseConfiguration& config) {
  for (const receiver::proto::ApplicationConfig& app :
       config.application_configs()) {
    if (app.app_id() != kAppId) continue;
    auto info = std::make_unique<WhitelistInfo>();
    info->ParseFromProto(app.whitelist_info());
    for (auto& [name, value] : info->claim_set_template) {
      PutInFixedPlaceholders(&value);
    }
    whitelist_info_ = std::move(info);
    return;
  }
}

bool DockIdentityResponder::LoadKeyPairValues() {
  const std::string stored = prefs_->GetString(kPkcs8RsaPrivateKeyPref);
  if (stored.empty()) {
    LOG(WARNING) << "Failed to get private key.";
    return false;
  }
  std::string der;
  std::unique_ptr<crypto::RsaPrivateKey> key;
  if (base::Base64Decode(stored, &der)) {
    key = crypto::RsaPrivateKey::CreateFromPrivateKeyInfo(std::span(
        reinterpret_cast<const uint8_t*>(der.data()), der.size()));
  }
  // The key's bytes leave memory with this scope.
  std::fill(der.begin(), der.end(), '\0');
  if (!key) {
    LOG(WARNING) << "Cannot create key pair from private key.";
    return false;
  }
  std::vector<uint8_t> modulus;
  std::vector<uint8_t> exponent;
  if (!ExportRsaPublicKey(key->key(), &modulus, &exponent)) {
    LOG(WARNING) << "Cannot export public key values.";
    return false;
  }
  ckp_modulus_ = Base64UrlOf(modulus);
  ckp_public_exponent_ = Base64UrlOf(exponent);
  return true;
}

std::optional<base::Value> DockIdentityResponder::ExpandClaimValue(
    const base::Value& value, Expansion* expansion) {
  size_t* const budget = &expansion->budget;
  // However little a value writes, making it costs: a template of many
  // small values (nested lists, say) is walked no further than this.
  if (!Spend(kValueWork, &expansion->work)) return std::nullopt;
  switch (value.type()) {
    case base::Value::Type::STRING: {
      std::optional<std::string> expanded =
          ExpandPlaceholders(value.GetString(), expansion);
      if (!expanded) return std::nullopt;
      return base::Value(std::move(*expanded));
    }
    case base::Value::Type::DICT: {
      if (!Spend(2, budget)) return std::nullopt;  // the braces
      base::Value::Dict expanded;
      for (const auto& [key, item] : value.GetDict()) {
        if (!Spend(key.size(), &expansion->work)) return std::nullopt;
        // The name with its colon; a comma before every member but the
        // first.
        const size_t name_size =
            WrittenNameSize(key) - (expanded.empty() ? 1 : 0);
        if (!Spend(name_size, budget)) return std::nullopt;
        std::optional<base::Value> expanded_item =
            ExpandClaimValue(item, expansion);
        if (!expanded_item) return std::nullopt;
        expanded.Set(key, std::move(*expanded_item));
      }
      return base::Value(std::move(expanded));
    }
    case base::Value::Type::LIST: {
      if (!Spend(2, budget)) return std::nullopt;  // the brackets
      base::Value::List expanded;
      // Every element after the first writes two bytes at least, so no more
      // than this many fit the bound.
      expanded.reserve(std::min(value.GetList().size(), *budget / 2 + 1));
      for (const base::Value& item : value.GetList()) {
        if (!expanded.empty() && !Spend(1, budget)) return std::nullopt;
        std::optional<base::Value> expanded_item =
            ExpandClaimValue(item, expansion);
        if (!expanded_item) return std::nullopt;
        expanded.Append(std::move(*expanded_item));
      }
      return base::Value(std::move(expanded));
    }
    case base::Value::Type::BOOLEAN:
    case base::Value::Type::INTEGER:
    case base::Value::Type::DOUBLE:
      if (!Spend(WrittenScalarSize(value), budget)) return std::nullopt;
      return value.Clone();
    default:
      if (!Spend(WrittenScalarSize(value), budget)) return std::nullopt;
      return base::Value();
  }
}

std::optional<std::string> DockIdentityResponder::ExpandPlaceholders(
    std::string_view text, Expansion* expansion) {
  // Charged before the text is looked at: the one pass walks it once.
  if (!Spend(text.size(), &expansion->work)) return std::nullopt;
  // A text without placeholders comes out of the one pass unchanged.
  std::string expanded;
  switch (ExpandInOnePass(text, expansion, &expanded)) {
    case OnePass::kExpanded:
      break;
    case OnePass::kBeyondTheBound:
      return std::nullopt;
    case OnePass::kLeftToTheRows:
      // Row by row, in the table's order, so that a value holding a later
      // row's placeholder has it expanded too, as it always was. A value is
      // made only for a placeholder the text holds. Each look for a row
      // walks the text again, and a replacement twice more (counting, then
      // replacing).
      if (!Spend(text.size(), &expansion->work)) return std::nullopt;
      expanded = text;
      for (size_t row = 0; row < kPlaceholderRows; ++row) {
        if (!Spend(expanded.size(), &expansion->work)) return std::nullopt;
        if (expanded.find(kPlaceholders[row]) == std::string::npos) continue;
        if (!Spend(2 * expanded.size(), &expansion->work)) {
          return std::nullopt;
        }
        if (!ReplaceWithin(&expanded, kPlaceholders[row],
                           PlaceholderValue(row, expansion),
                           expansion->budget)) {
          return std::nullopt;
        }
      }
      break;
  }
  // Charged as written: quotes and escapes, so that a text that expands to
  // nothing still costs its two quotes.
  if (!Spend(base::EscapedJSONStringSize(expanded, /*put_in_quotes=*/true),
             &expansion->budget)) {
    return std::nullopt;
  }
  return expanded;
}

DockIdentityResponder::OnePass DockIdentityResponder::ExpandInOnePass(
    std::string_view text, Expansion* expansion, std::string* expanded) {
  expanded->clear();
  size_t copied = 0;
  for (size_t dollar = text.find('$'); dollar != std::string_view::npos;
       dollar = text.find('$', copied)) {
    const std::string_view rest = text.substr(dollar);
    size_t row = 0;
    while (row < kPlaceholderRows && !rest.starts_with(kPlaceholders[row])) {
      ++row;
    }
    if (row == kPlaceholderRows) return OnePass::kLeftToTheRows;
    const std::string_view value = PlaceholderValue(row, expansion);
    const size_t size = expanded->size() + (dollar - copied) + value.size();
    // Written, the text takes at least its own bytes.
    if (size > expansion->budget) return OnePass::kBeyondTheBound;
    std::optional<bool>& holds_dollar = expansion->holds_dollar[row];
    if (!holds_dollar) holds_dollar = value.find('$') != std::string_view::npos;
    if (*holds_dollar) return OnePass::kLeftToTheRows;
    expanded->append(text.substr(copied, dollar - copied));
    expanded->append(value);
    copied = dollar + kPlaceholders[row].size();
  }
  if (expanded->size() + (text.size() - copied) > expansion->budget) {
    return OnePass::kBeyondTheBound;
  }
  expanded->append(text.substr(copied));
  return OnePass::kExpanded;
}

std::string_view DockIdentityResponder::PlaceholderValue(
    size_t row, Expansion* expansion) {
  std::optional<std::string>& made = expansion->made[row];
  switch (static_cast<PlaceholderRow>(row)) {
    case kAppIdRow:
      return kAppId;
    case kSessionIdRow:
      return std::string_view();
    case kPrivateDataRow:
      return whitelist_info_ ? std::string_view(whitelist_info_->text)
                             : std::string_view();
    case kCkpModulusRow:
      return ckp_modulus_;
    case kCkpPublicExponentRow:
      return ckp_public_exponent_;
    case kSerialNumberRow:
      if (!made) made = device_info_->GetSerialNumber();
      return *made;
    case kAppDeviceIdRow:
      if (!made) made = prefs_->GetString(kCloudDeviceIdPref);
      return *made;
    case kProductionRow:
      if (!made) {
        made = sys_info_->GetBuildType() == kStableBuildType ? "1" : "0";
      }
      return *made;
    case kPlaceholderRows:
      break;
  }
  NOTREACHED();
  return std::string_view();
}

}  // namespace ondrel
