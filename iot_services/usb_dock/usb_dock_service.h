// UsbDockService: the dock service, registered with the broker as
// "usb_dock". It is the composition root of everything that serves the
// tablet: the dockd link and the message router, the audio service, the
// docking detection, the responders to the tablet's requests, the metrics
// road to the tablet, the debug commands, the power observer and the
// connection monitor. It builds them in a fixed order (each member only
// uses members declared before it), starts them, and takes them down in
// reverse after the router has failed every response still in flight.
//
// Offered on the broker: the dock's debug commands
// (ondrel.iot.cli.mojom.Responder), its own interface
// (ondrel.iot.usb_dock.mojom.UsbDockService, no methods), and, through the
// dock metrics manager, the metrics receiver. Everything runs on the main
// sequence, which is also the router's.
//
// How the whole daemon fits together (its threads, the roads of a request
// and of a metric, start-up and teardown, where each switch is read):
// docs/dockhost.md.

#ifndef IOT_SERVICES_USB_DOCK_USB_DOCK_SERVICE_H_
#define IOT_SERVICES_USB_DOCK_USB_DOCK_SERVICE_H_

#include <memory>

#include "base/callback_list.h"
#include "base/files/file_path.h"
#include "components/prefs/pref_service_factory.h"
#include "external_mojo/public/cpp/external_service.h"
#include "iot_services/common/uevent_dispatcher.h"
#include "iot_services/usb_dock/audio/audio_service.h"
#include "iot_services/usb_dock/crash_upload/crash_uploader.h"
#include "iot_services/usb_dock/docking/dock_earcons.h"
#include "iot_services/usb_dock/docking/docking_manager.h"
#include "iot_services/usb_dock/docking/usb_connection_monitor.h"
#include "iot_services/usb_dock/docking/usb_dock_power_observer.h"
#include "iot_services/usb_dock/link/dockd_connector.h"
#include "iot_services/usb_dock/link/message_router.h"
#include "iot_services/usb_dock/metrics_upload/dock_metrics_manager.h"
#include "iot_services/usb_dock/mojom/usb_dock.mojom.h"
#include "iot_services/usb_dock/responders/authentication_responder.h"
#include "iot_services/usb_dock/responders/dcs_manager.h"
#include "iot_services/usb_dock/responders/dcs_responder.h"
#include "iot_services/usb_dock/responders/dock_identity_responder.h"
#include "iot_services/usb_dock/responders/ota_reboot_broker.h"
#include "iot_services/usb_dock/responders/reboot_policy_impl.h"
#include "iot_services/usb_dock/responders/system_information_responder.h"
#include "iot_services/usb_dock/responders/system_time_setter.h"
#include "iot_services/usb_dock/responders/usb_dock_config.h"
#include "iot_services/usb_dock/responders/usb_dock_ota.h"
#include "iot_services/usb_dock/usb_dock_cli_handler.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "service_base/system_properties.h"
#include "shlib/sys_info/quillo_sys_info.h"

namespace ondrel {

class ExternalConnector;
class MetricsLogger;

inline constexpr char kUsbDockServiceName[] = "usb_dock";

class UsbDockService : public ExternalService,
                       public iot::usb_dock::mojom::UsbDockService {
 public:
  // Where the service finds the device. The defaults are the device's own;
  // tests put them in a scratch directory.
  struct Environment {
    Environment();
    Environment(Environment&&);
    Environment& operator=(Environment&&);
    ~Environment();

    // Null: the link to dockd's socket (kDockdSocketPath).
    std::unique_ptr<DockdConnector> dockd_connector;
    AudioService::Environment audio;
    base::FilePath ota_path{UsbDockOta::kOtaPath};
    base::FilePath metrics_directory{DockMetricsManager::kStorageDirectory};
  };

  // Builds and starts everything on the current (main) sequence.
  // |connector| is not owned and outlives the service.
  explicit UsbDockService(ExternalConnector* connector);
  UsbDockService(ExternalConnector* connector, Environment environment);
  UsbDockService(const UsbDockService&) = delete;
  UsbDockService& operator=(const UsbDockService&) = delete;
  ~UsbDockService() override;

  // The factory-reset service's state (0 idle, 1 pre-countdown,
  // 2 countdown, 3 reset starting), as earcons.
  void OnFdrEvent(int state);

 private:
  void BindUsbDockService(
      mojo::PendingReceiver<iot::usb_dock::mojom::UsbDockService> receiver);
  void OnBrokerConnectionReset();

  ExternalConnector* const connector_;
  base::CallbackListSubscription broker_reset_subscription_;
  mojo::ReceiverSet<iot::usb_dock::mojom::UsbDockService> receivers_;
  UeventDispatcher uevent_dispatcher_;
  std::unique_ptr<DockdConnector> dockd_connector_;
  std::unique_ptr<MetricsLogger> metrics_logger_;
  MessageRouter router_;
  std::unique_ptr<AudioService> audio_service_;
  std::unique_ptr<QuilloSysInfo> sys_info_;
  std::unique_ptr<SystemProperties> system_properties_;
  std::unique_ptr<PrefServiceFactory> pref_factory_;
  UsbDockConfig usb_dock_config_;
  AuthenticationResponder authentication_responder_;
  // Made once the router and the docking detection run; goes first.
  std::unique_ptr<CrashUploader> crash_uploader_;
  DcsManager dcs_manager_;
  DcsResponder dcs_responder_;
  DockIdentityResponder dock_identity_responder_;
  SystemInformationResponder system_information_responder_;
  DockingManager docking_manager_;
  RebootPolicyImpl reboot_policy_;
  OtaRebootBroker ota_reboot_broker_;
  UsbDockOta usb_dock_ota_;
  DockMetricsManager dock_metrics_manager_;
  UsbDockCliHandler cli_handler_;
  std::unique_ptr<UsbDockPowerObserver> power_observer_;
  // Holds the countdown earcon's play id.
  DockEarcons earcons_;
  UsbConnectionMonitor connection_monitor_;
  SystemTimeSetter system_time_setter_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_USB_DOCK_SERVICE_H_
