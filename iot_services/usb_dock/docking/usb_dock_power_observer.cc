/*
 * Turns the power service's reports into actions on the dock and a status message for the host.
 * Modes and thermistor readings arrive over two Mojo receivers; a change that is acted on first
 * updates the state fields, then sends a status built from them, then records a metric. Three
 * one-shot timers hold the delayed work: switching pogo off, the reboot and the next retry of a
 * status. A serial number ties each send's completion to its status, so late results of a replaced
 * one are dropped.
 */
#include "iot_services/usb_dock/docking/usb_dock_power_observer.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "iot_services/metrics/metrics_logger.h"
#include "iot_services/usb_dock/audio/audio_service_control.h"
#include "iot_services/usb_dock/docking/docking_manager_interface.h"
#include "iot_services/usb_dock/link/dock_proto.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "iot_services/usb_dock/responders/reboot_policy.h"

namespace ondrel {

namespace {

using iot::power::mojom::ModeReason;
using iot::power::mojom::PowerMode;

constexpr char kPowerServiceName[] = "power";
constexpr char kPowerModeMetric[] = "Quillo.Platform.Power.PowerMode";
constexpr char kShortCircuitMetric[] = "Quillo.Platform.Power.ShortCircuit";
// The short-circuit metric's values, inverted as the metric has always
// been recorded: 0 when a short circuit is detected, 1 when it is over.
constexpr int kShortCircuitDetectedValue = 0;
constexpr int kShortCircuitClearedValue = 1;

constexpr float kNormalVolumeDb = 0.0f;
constexpr float kMildThrottleVolumeDb = -3.0f;

// The dock protocol's value of each power mode, by mode.
constexpr dock_proto::PowerMode kProtocolPowerModes[] = {
    dock_proto::POWER_MODE_UNDEFINED,
    dock_proto::POWER_MODE_NORMAL,
    dock_proto::POWER_MODE_MILD_THROTTLE,
    dock_proto::POWER_MODE_EXTREME_THROTTLE,
    dock_proto::POWER_MODE_EMERGENCY_THROTTLE,
    dock_proto::POWER_MODE_HOT_SHUTDOWN,
    dock_proto::POWER_MODE_COLD_SHUTDOWN,
};

// The table's length is the upper bound: with seven entries, 0 to 6 pass, while 7 and above or a
// negative value fail. SendPowerStatusToHost indexes the table without a check of its own and
// relies on this one.
bool IsKnownMode(PowerMode mode) {
  const int value = static_cast<int>(mode);
  return value >= 0 && value < static_cast<int>(std::size(kProtocolPowerModes));
}

}  // namespace

UsbDockPowerObserver::UsbDockPowerObserver(
    ExternalConnector* connector, DockingManagerInterface* docking_manager,
    MessageRouter* router, RebootPolicy* reboot_policy,
    AudioServiceControl* audio_service, MetricsLogger* metrics_logger)
    : router_(router),
      id_source_(CreateAsyncResponseIdSource()),
      connector_(connector),
      docking_manager_(docking_manager),
      reboot_policy_(reboot_policy),
      metrics_logger_(metrics_logger),
      audio_service_(audio_service) {
  // The subscription is a member, so the callback ends with the observer and the unretained
  // pointer stays valid.
  broker_reset_subscription_ = connector_->AddConnectionErrorCallback(
      base::BindRepeating(&UsbDockPowerObserver::OnBrokerConnectionReset,
                          base::Unretained(this)));
  ConnectToPowerService();
}

// The members do the teardown: |weak_factory_| is declared last and goes first, so send
// completions still in flight find no observer, and the timers drop their tasks as they go.
UsbDockPowerObserver::~UsbDockPowerObserver() = default;

// Serves the first connection and each later one. The remote and both receivers are reset first
// because Mojo does not allow binding an endpoint that is still bound. The reset also drops the
// old disconnect handler, so the pipe being replaced cannot report a loss.
void UsbDockPowerObserver::ConnectToPowerService() {
  backoff_.OnConnecting();
  power_service_.reset();
  mode_receiver_.reset();
  temperature_receiver_.reset();
  connector_->BindInterface(kPowerServiceName,
                            power_service_.BindNewPipeAndPassReceiver(),
                            /*async=*/true);
  power_service_.set_disconnect_handler(
      base::BindOnce(&UsbDockPowerObserver::OnPowerServiceDisconnected,
                     base::Unretained(this)));
  // The service answers each registration with the current mode and
  // reading, so they are handled again after every connection.
  power_service_->AddPowerModeObserver(mode_receiver_.BindNewPipeAndPassRemote());
  power_service_->AddShortCircuitTemperatureObserver(
      temperature_receiver_.BindNewPipeAndPassRemote());
}

void UsbDockPowerObserver::OnBrokerConnectionReset() {
  LOG(INFO) << "Mojo broker connection reset.";
  // A reconnect may already be waiting after a lost service; left in place it would run later and
  // tear down the pipes made here.
  backoff_.Cancel();
  ConnectToPowerService();
}

void UsbDockPowerObserver::OnPowerServiceDisconnected() {
  LOG(ERROR) << "Lost connection to the power service, reconnecting.";
  backoff_.Reconnect(
      FROM_HERE,
      base::BindOnce(&UsbDockPowerObserver::ConnectToPowerService,
                     base::Unretained(this)));
}

// A mode that is refused or falls to the default case returns before |power_mode_| is set, so the
// last handled mode stays in force and neither a status nor a metric goes out. Modes 0, 3 and 6
// pass IsKnownMode but end in the default case.
void UsbDockPowerObserver::OnModeChanged(PowerMode mode, ModeReason reason) {
  // An answer, not the mere binding of a pipe, counts as a working connection; a service that
  // closes its pipes at once does not get here and the backoff keeps growing.
  backoff_.OnSuccess();
  // The interface delivers only the seven known modes; anything else has no
  // protocol value.
  if (!IsKnownMode(mode)) {
    LOG(ERROR) << "Refusing unknown power mode " << static_cast<int>(mode);
    return;
  }
  LOG(INFO) << "Received " << mode << " due to " << reason;
  switch (mode) {
    // Normal restores the volume but leaves the thermal pogo flag alone: after an emergency
    // throttle, pogo comes back with mild throttle.
    case PowerMode::kPowerModeNormal:
      ThrottleSpeakerVolume(kNormalVolumeDb);
      break;
    case PowerMode::kPowerModeMildThrottle:
      ThrottleSpeakerVolume(kMildThrottleVolumeDb);
      SetPogoConnection(PogoSetting::kEnableForThermal);
      break;
    case PowerMode::kPowerModeEmergencyThrottle:
      SetPogoConnection(PogoSetting::kDisableForThermal);
      break;
    case PowerMode::kPowerModeHotShutdown:
      // A repeated delivery (a reconnection, a flapping service) must not
      // postpone the reboot: a running countdown keeps its deadline.
      if (!thermal_reboot_timer_.IsRunning()) {
        // Nothing stops this timer when the mode changes again, so a hot shutdown followed by
        // normal still reboots.
        thermal_reboot_timer_.Start(
            FROM_HERE_WITH_EXPLICIT_FUNCTION("OnModeChanged"),
            kThermalRebootDelay,
            base::BindOnce(&UsbDockPowerObserver::RequestThermalReboot,
                           base::Unretained(this)));
      }
      break;
    default:
      LOG(ERROR) << "Power Mode not handled!";
      return;
  }
  // Set before the send, because the status is built from this field and not from an argument.
  power_mode_ = mode;
  SendNewPowerStatus();
  // The metric takes the service's own mode number, not the protocol's: mild throttle is recorded
  // as 2 while the host is sent 10.
  metrics_logger_->RecordEventWithValue(kPowerModeMetric,
                                        static_cast<int32_t>(mode));
}

void UsbDockPowerObserver::RequestThermalReboot() {
  LOG(INFO) << "Request reboot due to thermal";
  reboot_policy_->RequestReboot(RebootUtil::kThermal, /*foreground=*/true,
                                /*perform_fdr=*/false);
}

void UsbDockPowerObserver::ThrottleSpeakerVolume(float db) {
  LOG(INFO) << "Throttle speaker volume to: " << db;
  if (audio_service_) audio_service_->SetVolumeDb(db);
}

// Heat and short circuit each have their own flag, and pogo is on when heat allows it and there is
// no short circuit. Example: emergency throttle clears the first flag and starts the switch-off; a
// short circuit that comes and goes meanwhile changes its own flag but not the result; mild
// throttle then switches pogo on.
void UsbDockPowerObserver::SetPogoConnection(PogoSetting setting) {
  bool* flag = nullptr;
  bool value = false;
  switch (setting) {
    case PogoSetting::kEnableForThermal:
      flag = &thermal_allows_pogo_;
      value = true;
      break;
    case PogoSetting::kDisableForThermal:
      flag = &thermal_allows_pogo_;
      value = false;
      break;
    case PogoSetting::kDisableForShortCircuit:
      flag = &short_circuit_;
      value = true;
      break;
    case PogoSetting::kEnableForShortCircuit:
      flag = &short_circuit_;
      value = false;
      break;
  }
  // The same request repeated, as after a reconnection, ends here.
  if (*flag == value) return;
  *flag = value;

  const bool enabled = thermal_allows_pogo_ && !short_circuit_;
  if (enabled == pogo_enabled_) return;
  pogo_enabled_ = enabled;
  LOG(INFO) << "Try to set pogo connection to: " << (enabled ? 1 : 0)
            << " due to event: " << PogoSettingName(setting);
  if (enabled) {
    // The call below is made even if the switch-off was still waiting, so emergency then mild
    // within the delay gives a single SetPogoOverTemp(false). The argument is inverted: false
    // means pogo may be on.
    pogo_disable_timer_.Stop();
    docking_manager_->SetPogoOverTemp(false);
  } else if (!pogo_disable_timer_.IsRunning()) {
    // Switching off waits; switching on within the wait cancels it.
    pogo_disable_timer_.Start(
        FROM_HERE_WITH_EXPLICIT_FUNCTION("SetPogoConnection"),
        kPogoDisableDelay,
        base::BindOnce(&DockingManagerInterface::SetPogoOverTemp,
                       base::Unretained(docking_manager_), true));
  }
}

// |short_circuit_| makes this act on crossings, not on each reading. Between the two limits
// nothing changes: 65 is ignored, 66 starts a short circuit, 61 is ignored and 60 ends it.
void UsbDockPowerObserver::OnTemperatureChanged(float celsius) {
  backoff_.OnSuccess();
  if (celsius <= kShortCircuitClearedTemperature && short_circuit_) {
    LOG(INFO) << "Short circuit is false: thermistor temperature is: "
              << celsius;
    // This flips |short_circuit_|, so it must come before the status is built. The status goes out
    // even if the mode keeps pogo off.
    SetPogoConnection(PogoSetting::kEnableForShortCircuit);
    SendNewPowerStatus();
    metrics_logger_->RecordEventWithValue(kShortCircuitMetric,
                                          kShortCircuitClearedValue);
  } else if (celsius > kShortCircuitTemperature && !short_circuit_) {
    LOG(INFO) << "Short circuit is true: thermistor temperature is: "
              << celsius;
    SetPogoConnection(PogoSetting::kDisableForShortCircuit);
    SendNewPowerStatus();
    metrics_logger_->RecordEventWithValue(kShortCircuitMetric,
                                          kShortCircuitDetectedValue);
  }
}

void UsbDockPowerObserver::SendNewPowerStatus() {
  // Replaces the status before it: that one's pending retry is cancelled
  // (SendPowerStatusToHost) and its failed sends do not count here.
  ++status_serial_;
  retry_count_ = 0;
  SendPowerStatusToHost();
}

// Builds a new message from the current fields on each try instead of keeping the old one. A retry
// still carries the same mode and flag, since a change of either goes through SendNewPowerStatus.
void UsbDockPowerObserver::SendPowerStatusToHost() {
  dock_proto::DovrelDockResponse vendor_response;
  dock_proto::PowerStatusEvent* event =
      vendor_response.mutable_power_status_event();
  // |power_mode_| starts as normal and is assigned after IsKnownMode has passed, so the index
  // stays within the table.
  event->set_power_mode(kProtocolPowerModes[static_cast<int>(power_mode_)]);
  event->set_short_circuit(short_circuit_);
  dock_proto::DockResponse response =
      CreateAsyncDockResponse(id_source_, dock_proto::ASYNC_SUCCESS);
  response.mutable_vendor_response()->PackFrom(vendor_response);
  LOG(INFO) << "Try to send power status to host. id:" << response.id()
            << " status: " << event->ShortDebugString();
  // Stopped before the send: a send refused at once (the host is not
  // connected) completes inside SendResponse and arms the retry itself.
  retry_timer_.Stop();
  // The weak pointer covers a completion that arrives after the observer is gone; the serial is
  // bound by value, as it was at this send.
  router_->SendResponse(
      std::move(response),
      base::BindOnce(&UsbDockPowerObserver::OnPowerStatusEventSent,
                     weak_factory_.GetWeakPtr(), status_serial_));
}

void UsbDockPowerObserver::OnPowerStatusEventSent(uint64_t status_serial,
                                                  const std::string& id,
                                                  uint64_t sequence_number,
                                                  bool sent) {
  // A send of a status that a newer one replaced tells nothing about the
  // newer one.
  if (status_serial != status_serial_) return;
  if (sent) {
    retry_count_ = 0;
    retry_timer_.Stop();
    return;
  }
  // Counts the first send too: failures 1 to 3 each arm a retry and the fourth gives up, so the
  // tries start about 0, 1, 2 and 3 s after the status when each fails at once.
  if (++retry_count_ >= kMaxSendAttempts) {
    LOG(INFO) << "No retries after failed " << retry_count_ << " times.";
    retry_count_ = 0;
    retry_timer_.Stop();
    return;
  }
  retry_timer_.Start(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("OnPowerStatusEventSent"), kRetryDelay,
      base::BindOnce(&UsbDockPowerObserver::SendPowerStatusToHost,
                     base::Unretained(this)));
}

const char* UsbDockPowerObserver::PogoSettingName(PogoSetting setting) {
  switch (setting) {
    case PogoSetting::kEnableForThermal:
      return "PogoSetting::kEnableForThermal";
    case PogoSetting::kEnableForShortCircuit:
      return "PogoSetting::kEnableForShortCircuit";
    case PogoSetting::kDisableForThermal:
      return "PogoSetting::kDisableForThermal";
    case PogoSetting::kDisableForShortCircuit:
      return "PogoSetting::kDisableForShortCircuit";
  }
  // Reached by a value cast from outside the enumerators.
  return "PogoSetting::Unknown";
}

}  // namespace ondrel
