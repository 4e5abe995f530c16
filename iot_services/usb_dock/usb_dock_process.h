// UsbDockProcess: what dockhost hosts. It owns the three services (the dock
// service "usb_dock", the factory-reset service "fdr" and the power service
// "power"), the factory-reset button and the dock's follower of the reset,
// builds them in that order (the dock service is complete, registered and
// started before the others exist), and is the factory-reset service's
// delegate: it reads the button and performs the reset (FactoryResetRebooter).
//
// CreateUsbDockProcess (external_mojo/standalone/hosted_process.h) reads the
// factory-reset switches and builds it; a required switch that is missing
// ends the process with status 1 before any service exists.

#ifndef IOT_SERVICES_USB_DOCK_USB_DOCK_PROCESS_H_
#define IOT_SERVICES_USB_DOCK_USB_DOCK_PROCESS_H_

#include <cstdint>
#include <memory>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/reconnect_backoff.h"
#include "base/task/sequenced_task_runner.h"
#include "external_mojo/standalone/hosted_process.h"
#include "iot_services/fdr/fdr_button.h"
#include "iot_services/fdr/fdr_config.h"
#include "iot_services/fdr/fdr_service.h"
#include "iot_services/power/power_service.h"
#include "iot_services/usb_dock/docking/fdr_observer_client.h"
#include "iot_services/usb_dock/usb_dock_service.h"

namespace ondrel {

class ExternalConnector;

// The factory reset's last step: marks the next boot for a factory reset
// through the watchdog daemon and reboots (reboot source 8). The daemon has
// no command to withdraw a mark, and a daemon that did not answer may have
// taken it; so once the mark has gone out the reset is under way. Each try
// marks the next boot and asks for the reboot only when the daemon took the
// mark: a device rebooted without it would skip the reset the user asked
// for. A try that fails (no daemon socket, the mark or the reboot not
// answered) is tried again, at once, then after 100 ms doubling to 5 s,
// until the daemon takes the reboot. The first failure is an ERROR; later
// ones are counted into one ERROR a minute at most.
//
// The tries wait for the daemon (up to its reply time-out per command) on
// a worker sequence, never on the main sequence, which answers the
// tablet. The next boot's source is recorded once per reset, before the
// first reboot request. Made and used on the main sequence.
class FactoryResetRebooter {
 public:
  FactoryResetRebooter();
  FactoryResetRebooter(const FactoryResetRebooter&) = delete;
  FactoryResetRebooter& operator=(const FactoryResetRebooter&) = delete;
  ~FactoryResetRebooter();

  // False, with an ERROR, when the reboot library cannot mark the next boot
  // (nothing is sent; the device keeps running as it was); otherwise true:
  // the reset is under way. While a try runs or waits for its turn, another
  // Start changes nothing.
  bool Start();

 private:
  enum class TryResult { kRebooting, kNoSocket, kMarkNotTaken, kRebootNotTaken };

  // On the worker sequence.
  static TryResult MarkAndReboot(bool record_source);
  void Try();
  void OnTried(TryResult result);
  void ReportFailure();

  const base::scoped_refptr<base::SequencedTaskRunner> worker_;
  base::ReconnectBackoff backoff_;
  bool trying_ = false;
  bool source_recorded_ = false;
  // The ERROR's rate limit: when the next may be logged (monotonic
  // milliseconds), and the failures since the last one.
  int64_t next_report_ms_;
  int failures_unreported_ = 0;
  bool reported_ = false;
  base::WeakPtrFactory<FactoryResetRebooter> weak_factory_{this};
};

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
  FactoryResetRebooter factory_reset_rebooter_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_USB_DOCK_PROCESS_H_
