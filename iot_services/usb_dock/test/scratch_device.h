// ScratchDevice: the device as the dock service and the process object see
// it, moved into a scratch directory, so that tests build them without
// root and without touching the machine. Device properties, the home
// directory, the factory partition, the device log and the TEE stand-in
// live below the directory; the switches point the credentials, the
// factory-reset button and the watchdog daemon's socket there; docking
// detection is left unconfigured; an in-process broker stands in for the
// outside one. Made on a thread with a task environment, before the
// objects under test, and destroyed after them.

#ifndef IOT_SERVICES_USB_DOCK_TEST_SCRATCH_DEVICE_H_
#define IOT_SERVICES_USB_DOCK_TEST_SCRATCH_DEVICE_H_

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_temp_dir.h"
#include "external_mojo/broker/external_mojo_broker.h"
#include "external_mojo/public/cpp/external_connector.h"
#include "iot_services/usb_dock/link/dockd_connector.h"
#include "iot_services/usb_dock/usb_dock_process.h"
#include "iot_services/usb_dock/usb_dock_service.h"

namespace ondrel::test {

class ScratchDevice {
 public:
  ScratchDevice();
  ScratchDevice(const ScratchDevice&) = delete;
  ScratchDevice& operator=(const ScratchDevice&) = delete;
  ~ScratchDevice();

  // |name| below the scratch directory.
  base::FilePath Path(const std::string& name) const;

  // The connector of the objects under test.
  ExternalConnector* connector() { return connector_.get(); }
  // Another client of the same broker (a peer service, a debug tool).
  std::unique_ptr<ExternalConnector> Connect();

  // The dock service's device, with |dockd| as its link to dockd.
  UsbDockService::Environment DockEnvironment(
      std::unique_ptr<DockdConnector> dockd);
  // The same for the process object, and the power service's configuration
  // files (absent: it runs without a power manager).
  UsbDockProcess::Environment ProcessEnvironment(
      std::unique_ptr<DockdConnector> dockd);

 private:
  base::ScopedTempDir dir_;
  base::test::ScopedCommandLine command_line_;
  std::vector<std::unique_ptr<base::ScopedEnvironmentVariableOverride>>
      variables_;
  std::unique_ptr<ExternalMojoBroker> broker_;
  std::unique_ptr<ExternalConnector> connector_;
};

}  // namespace ondrel::test

#endif  // IOT_SERVICES_USB_DOCK_TEST_SCRATCH_DEVICE_H_
