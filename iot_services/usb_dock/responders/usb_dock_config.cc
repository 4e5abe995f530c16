/*
 * Answers the tablet's requests to store and read back dock settings. The constructor opens a
 * preference store and registers two handlers with the router, which run on its sequence. Each
 * unpacks the vendor message, stores or reads, and sends a single reply. The opt-in and the ids
 * live in the preference store, the set-up state in a device property; nothing is cached here, so
 * a read shows the last accepted change even before the preference file is written.
 */
#include "iot_services/usb_dock/responders/usb_dock_config.h"

#include <utility>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/logging.h"
#include "base/strings/log_escape.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"
#include "components/prefs/pref_service_factory.h"
#include "iot_services/usb_dock/link/dock_response_builder.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "service_base/system_properties.h"

namespace ondrel {
namespace {

constexpr RequestType kConfigurationType = 5;
constexpr RequestType kConfigurationRequestType = 6;
constexpr RequestType kConfigurationSetType = 17;

constexpr char kInternalError[] =
    "Internal message handling error in dock software.";
constexpr char kUnsupportedSetting[] =
    "Unsupported dovrel dock configuration setting case.";
constexpr char kVrdIdTooLong[] = "vrd_id is too long.";

// Fails for an Any that holds another message type, for bytes that do not parse and for a request
// with no vendor part; the caller must still send the failure reply. The id comes from the tablet,
// so it is escaped: a newline in it cannot start a log line of its own.
bool UnpackOrLog(const dock_proto::DockRequest& request,
                 dock_proto::DovrelDockRequest* out) {
  if (request.vendor_request().UnpackTo(out)) return true;
  LOG(ERROR) << "Dovrel dock request not found in request #"
             << base::EscapeForLog(request.request_id())
             << " sequance #:" << request.sequence_number();
  return false;
}

}  // namespace

UsbDockConfig::UsbDockConfig(MessageRouter* router,
                             SystemProperties* system_properties,
                             PrefServiceFactory* pref_factory)
    : router_(router), system_properties_(system_properties) {
  // Registration comes before Create because the store serves the names it knows, with these
  // defaults for what the file lacks: a new dock is opted out and has empty ids.
  auto registry = base::MakeRefCounted<PrefRegistry>();
  registry->RegisterBoolean(kOptInStatsPref, false);
  registry->RegisterString(kMetricsClientIdPref, "");
  registry->RegisterString(kVrdIdPref, "");
  registry->RegisterString(kVirtualChannelPref, "");
  prefs_ = pref_factory->Create(registry);

  CHECK(router_->task_runner()->RunsTasksInCurrentSequence());
  // The destructor does not take these callbacks back from the router. They hold weak pointers, so
  // one that outlives this object does nothing when run. Weak pointers belong to one sequence,
  // hence the check above.
  router_->AddRequestCallback(
      base::BindRepeating(&UsbDockConfig::HandleSetConfiguration,
                          weak_factory_.GetWeakPtr()),
      kConfigurationType);
  router_->AddRequestCallback(
      base::BindRepeating(&UsbDockConfig::HandleSetConfiguration,
                          weak_factory_.GetWeakPtr()),
      kConfigurationSetType);
  router_->AddRequestCallback(
      base::BindRepeating(&UsbDockConfig::HandleGetConfiguration,
                          weak_factory_.GetWeakPtr()),
      kConfigurationRequestType);
}

UsbDockConfig::~UsbDockConfig() {
  // Goes first, so that no bound handler can run once the store is gone.
  weak_factory_.InvalidateWeakPtrs();
  prefs_.reset();
}

// The message's content, not its request type, picks the branch, so types 5 and 17 are treated
// alike. Every path sends one reply, and a refused request leaves the stored settings as they
// were.
void UsbDockConfig::HandleSetConfiguration(dock_proto::DockRequest request) {
  dock_proto::DovrelDockRequest vendor_request;
  if (!UnpackOrLog(request, &vendor_request)) {
    Reply(CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                       kInternalError));
    return;
  }
  if (vendor_request.has_dovrel_configuration_set_request()) {
    const dock_proto::DovrelDockConfigurationSetRequest& set_request =
        vendor_request.dovrel_configuration_set_request();
    // Checked before anything is stored: 1024 bytes pass, 1025 are refused and the earlier id
    // stays. The log gets the length, not the id.
    if (set_request.has_vrd_id() &&
        set_request.vrd_id().size() > kMaxVrdIdBytes) {
      LOG(WARNING) << "Refusing a vrd_id of " << set_request.vrd_id().size()
                   << " bytes; at most " << kMaxVrdIdBytes << " are kept";
      Reply(CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                         kVrdIdTooLong));
      return;
    }
    if (!ApplySetRequest(set_request)) {
      Reply(CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                         kUnsupportedSetting));
      return;
    }
  } else if (vendor_request.has_dovrel_configuration()) {
    // The full form only carries the opt-in any more.
    prefs_->SetBoolean(kOptInStatsPref,
                       vendor_request.dovrel_configuration().opted_in());
  }
  // The store writes the file on its own schedule, off this sequence: the
  // changes of 10 s make one write, and an orderly shutdown writes what is
  // pending. The set-up state is a device property, stored at once.
  Reply(CreateDockResponse(request, dock_proto::REQUEST_SUCCESS));
}

void UsbDockConfig::HandleGetConfiguration(dock_proto::DockRequest request) {
  dock_proto::DovrelDockRequest vendor_request;
  // The unpacked message is not looked at further; unpacking only proves that the request carries
  // one.
  if (!UnpackOrLog(request, &vendor_request)) {
    Reply(CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                       kInternalError));
    return;
  }
  Reply(BuildConfigurationResponse(request));
}

bool UsbDockConfig::ApplySetRequest(
    const dock_proto::DovrelDockConfigurationSetRequest& request) {
  using SetRequest = dock_proto::DovrelDockConfigurationSetRequest;
  // The settings form a oneof, so one request changes one setting. With no default label,
  // compilers that check enum switches point out a setting added to the message but not handled
  // here.
  switch (request.setting_case()) {
    case SetRequest::kSetupCompleted:
      system_properties_->SetOobeState(request.setup_completed()
                                           ? OobeState::kPaired
                                           : OobeState::kUnpaired);
      return true;
    case SetRequest::kVrdId:
      prefs_->SetString(kVrdIdPref, request.vrd_id());
      return true;
    case SetRequest::kOptedIn:
      prefs_->SetBoolean(kOptInStatsPref, request.opted_in());
      return true;
    case SetRequest::SETTING_NOT_SET:
      break;
  }
  LOG(WARNING) << "Unsupported dovrel dock configuration setting case: "
               << static_cast<int>(request.setting_case());
  return false;
}

dock_proto::DockResponse UsbDockConfig::BuildConfigurationResponse(
    const dock_proto::DockRequest& request) {
  dock_proto::DovrelDockResponse vendor_response;
  dock_proto::DovrelDockConfiguration* configuration =
      vendor_response.mutable_dovrel_configuration();
  configuration->set_opted_in(IsOptedIn());
  configuration->set_vrd_id(GetVrdId());
  configuration->set_setup_completed(system_properties_->GetOobeState() ==
                                     OobeState::kPaired);
  dock_proto::DockResponse response =
      CreateDockResponse(request, dock_proto::REQUEST_SUCCESS);
  // Packed last, because PackFrom serialises the fields as they stand; one set afterwards would
  // not reach the tablet.
  response.mutable_vendor_response()->PackFrom(vendor_response);
  return response;
}

bool UsbDockConfig::IsOptedIn() { return prefs_->GetBoolean(kOptInStatsPref); }

std::string UsbDockConfig::GetVrdId() { return prefs_->GetString(kVrdIdPref); }

// Nothing in this class writes the client id; it is what the preference file held, else empty.
std::string UsbDockConfig::GetClientId() {
  return prefs_->GetString(kMetricsClientIdPref);
}

std::string UsbDockConfig::GetVirtualChannel() {
  // The registered default is empty, so a missing preference and an empty one look the same and
  // both fall through to the virtual track.
  std::string channel = prefs_->GetString(kVirtualChannelPref);
  if (!channel.empty()) return channel;
  return system_properties_->GetVirtualTrack();
}

// The outcome of the send is dropped: a setting stays stored even if its reply is lost, and
// nothing is retried here.
void UsbDockConfig::Reply(dock_proto::DockResponse response) {
  router_->SendResponse(std::move(response), base::DoNothing());
}

}  // namespace ondrel
