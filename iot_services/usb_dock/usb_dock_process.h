// UsbDockProcess: what dockhost hosts. It owns the three services (the dock
// service "usb_dock", the factory-reset service "fdr" and the power service
// "power"), the factory-reset button and the dock's follower of the reset,
// builds them in that order (the dock service is complete, registered and
// started before the others exist), and is the factory-reset service's
// delegate: it reads the button and performs the reset.
//
// CreateUsbDockProcess (external_mojo/standalone/hosted_process.h) reads the
// factory-reset switches and builds it; a required switch that is missing
// ends the process with status 1 before any service exists.

#ifndef IOT_SERVICES_USB_DOCK_USB_DOCK_PROCESS_H_
#define IOT_SERVICES_USB_DOCK_USB_DOCK_PROCESS_H_

#include <memory>

#include "external_mojo/standalone/hosted_process.h"
#include "iot_services/fdr/fdr_button.h"
#include "iot_services/fdr/fdr_config.h"
#include "iot_services/fdr/fdr_service.h"
#include "iot_services/power/power_service.h"
#include "iot_services/usb_dock/fdr_observer_client.h"
#include "iot_services/usb_dock/usb_dock_service.h"

namespace ondrel {

class ExternalConnector;

// Marks the next boot for a factory reset and reboots through the watchdog
// daemon (reboot source 8). False, with an ERROR, when the reboot library
// cannot mark the boot or the reboot request did not go out; in the latter
// case a mark the watchdog daemon took stays (it has no command to clear
// it), so the next boot may reset the device.
bool MarkFactoryResetAndReboot();

class UsbDockProcess : public HostedProcess, public FdrService::Delegate {
 public:
  // Where the services find the device: the device's own by default; tests
  // put it in a scratch directory.
  struct Environment {
    UsbDockService::Environment dock;
    PowerService::Parts power;
  };

  // |connector| is not owned and outlives the process object.
  UsbDockProcess(ExternalConnector* connector, FdrConfig config);
  UsbDockProcess(ExternalConnector* connector, FdrConfig config,
                 Environment environment);
  UsbDockProcess(const UsbDockProcess&) = delete;
  UsbDockProcess& operator=(const UsbDockProcess&) = delete;
  ~UsbDockProcess() override;

  // FdrService::Delegate:
  bool IsButtonPressed() override;
  bool PerformFdr() override;

 private:
  std::unique_ptr<UsbDockService> usb_dock_service_;
  FdrButton fdr_button_;
  std::unique_ptr<FdrService> fdr_service_;
  std::unique_ptr<PowerService> power_service_;
  std::unique_ptr<FdrObserverClient> fdr_observer_client_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_USB_DOCK_PROCESS_H_
