// UsbDockPowerObserver: the dock's client of the power service ("power").
//
// It follows the power mode and the pogo thermistor: it limits the speaker
// volume, switches pogo power through the docking manager's over-temperature
// input (off 5 s after the mode or a short circuit asks, on at once),
// requests a reboot 5 s after a hot shutdown, and tells the tablet every
// power status as an unsolicited message, tried up to four times (each new
// status starts with all four).
//
// It reconnects after a broker reset at once, and after losing the power
// service at once the first time, then less and less often (100 ms doubling
// to 5 s) while the service keeps refusing. Everything runs on the
// constructing sequence.

#ifndef IOT_SERVICES_USB_DOCK_DOCKING_USB_DOCK_POWER_OBSERVER_H_
#define IOT_SERVICES_USB_DOCK_DOCKING_USB_DOCK_POWER_OBSERVER_H_

#include <cstdint>
#include <string>

#include "base/callback_list.h"
#include "base/memory/weak_ptr.h"
#include "base/reconnect_backoff.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "iot_services/power/mojom/power.mojom.h"
#include "iot_services/usb_dock/link/dock_response_builder.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace ondrel {

class AudioServiceControl;
class DockingManagerInterface;
class ExternalConnector;
class MessageRouter;
class MetricsLogger;
class RebootPolicy;

class UsbDockPowerObserver
    : public iot::power::mojom::PowerModeObserver,
      public iot::power::mojom::ShortCircuitTemperatureObserver {
 public:
  enum class PogoSetting : int32_t {
    kEnableForThermal = 0,
    kEnableForShortCircuit = 1,
    kDisableForThermal = 2,
    kDisableForShortCircuit = 3,
  };

  static constexpr base::TimeDelta kPogoDisableDelay =
      base::TimeDelta::FromSeconds(5);
  static constexpr base::TimeDelta kThermalRebootDelay =
      base::TimeDelta::FromSeconds(5);
  static constexpr base::TimeDelta kRetryDelay =
      base::TimeDelta::FromSeconds(1);
  // Failed sends of one status after which it is dropped.
  static constexpr int kMaxSendAttempts = 4;
  // Pogo thermistor readings above this mean a short circuit; at or below
  // the lower one it is over.
  static constexpr float kShortCircuitTemperature = 65.0f;
  static constexpr float kShortCircuitClearedTemperature = 60.0f;

  // None is owned; all outlive the observer. |audio_service| may be null:
  // the volume is then left alone.
  UsbDockPowerObserver(ExternalConnector* connector,
                       DockingManagerInterface* docking_manager,
                       MessageRouter* router, RebootPolicy* reboot_policy,
                       AudioServiceControl* audio_service,
                       MetricsLogger* metrics_logger);
  UsbDockPowerObserver(const UsbDockPowerObserver&) = delete;
  UsbDockPowerObserver& operator=(const UsbDockPowerObserver&) = delete;
  ~UsbDockPowerObserver() override;

  // iot::power::mojom::PowerModeObserver:
  void OnModeChanged(iot::power::mojom::PowerMode mode,
                     iot::power::mojom::ModeReason reason) override;
  void OnApproachingShutdownChanged(bool approaching_shutdown) override {}
  // iot::power::mojom::ShortCircuitTemperatureObserver:
  void OnTemperatureChanged(float celsius) override;

  // "PogoSetting::kEnableForThermal" and so on.
  static const char* PogoSettingName(PogoSetting setting);

 private:
  void ConnectToPowerService();
  void OnBrokerConnectionReset();
  void OnPowerServiceDisconnected();
  void ThrottleSpeakerVolume(float db);
  void SetPogoConnection(PogoSetting setting);
  // Sends a status that changed, with all its tries.
  void SendNewPowerStatus();
  // Sends the current status (again, when run by |retry_timer_|).
  void SendPowerStatusToHost();
  void OnPowerStatusEventSent(uint64_t status_serial, const std::string& id,
                              uint64_t sequence_number, bool sent);
  void RequestThermalReboot();

  iot::power::mojom::PowerMode power_mode_ =
      iot::power::mojom::PowerMode::kPowerModeNormal;
  MessageRouter* const router_;
  AsyncResponseIdSource id_source_;
  base::OneShotTimer retry_timer_;
  // Failed sends of the current status.
  int retry_count_ = 0;
  // Counts the statuses sent; a send's completion carries the count of its
  // status.
  uint64_t status_serial_ = 0;
  ExternalConnector* const connector_;
  base::CallbackListSubscription broker_reset_subscription_;
  mojo::Remote<iot::power::mojom::PowerService> power_service_;
  mojo::Receiver<iot::power::mojom::PowerModeObserver> mode_receiver_{this};
  mojo::Receiver<iot::power::mojom::ShortCircuitTemperatureObserver>
      temperature_receiver_{this};
  base::ReconnectBackoff backoff_;
  DockingManagerInterface* const docking_manager_;
  bool pogo_enabled_ = true;
  bool thermal_allows_pogo_ = true;
  bool short_circuit_ = false;
  base::OneShotTimer pogo_disable_timer_;
  base::OneShotTimer thermal_reboot_timer_;
  RebootPolicy* const reboot_policy_;
  MetricsLogger* const metrics_logger_;
  AudioServiceControl* const audio_service_;
  base::WeakPtrFactory<UsbDockPowerObserver> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_DOCKING_USB_DOCK_POWER_OBSERVER_H_
