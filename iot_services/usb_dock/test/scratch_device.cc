/*
 * Builds a throwaway device for tests: environment variables, the factory path and command-line
 * switches all point into one temporary directory, which also holds the address of an in-process
 * Mojo broker. Construct it before the code that looks up these settings. Connect() gives further
 * connectors to the same broker, and the two environment methods describe a dock service or a
 * whole process using paths in that directory.
 */
#include "iot_services/usb_dock/test/scratch_device.h"

#include <utility>

#include "base/check.h"
#include "base/files/file_util.h"
#include "base/path_service.h"
#include "certificate/credential_files.h"
#include "external_mojo/test/test_util.h"
#include "platform/properties/property_store.h"
#include "sdk/quillo_auth/quillo_auth.h"
#include "service_base/factory_path.h"

namespace ondrel::test {

ScratchDevice::ScratchDevice() {
  CHECK(dir_.CreateUniqueTempDir());
  for (const char* name : {"home", "factory", "tmp", "device_log", "tee"})
    CHECK(base::CreateDirectory(Path(name)));
  const std::pair<const char*, std::string> kVariables[] = {
      {property_standin::kStoreDirVariable, Path("properties").value()},
      {"HOME", Path("home").value()},
      {"TMPDIR", Path("tmp").value()},
      {"DEVICE_LOG_DIR", Path("device_log").value()},
      {"TEE_STANDIN_DIR", Path("tee").value()},
  };
  for (const auto& [name, value] : kVariables) {
    // Each override puts the old value back when it is destroyed, so the vector keeps them all for
    // the lifetime of the device.
    variables_.push_back(
        std::make_unique<base::ScopedEnvironmentVariableOverride>(name, value));
  }
  CHECK(base::PathService::Override(DIR_FACTORY, Path("factory")));

  // The button is up (active low).
  CHECK(base::WriteFile(Path("button"), "1"));
  base::CommandLine* command_line = command_line_.GetProcessCommandLine();
  const std::pair<const char*, std::string> kSwitches[] = {
      {"button-path", Path("button").value()},
      {"watchdog-unix-socket-path", Path("watchdog").value()},
      {"watchdog-unix-socket-timeout-ms", "100"},
      {kClientCertSwitch, Path("factory/client.crt").value()},
      {kClientPrivKeySwitch, Path("factory/client.key.bin").value()},
      {kClientCertChainSwitch, Path("cert_chain.pem").value()},
      {kQuilloAuthPathOverrideSwitch, Path("libquillo_auth.so").value()},
  };
  for (const auto& [name, value] : kSwitches)
    command_line->AppendSwitchASCII(name, value);

  // The broker has to exist before anything can connect to it.
  broker_ = std::make_unique<ExternalMojoBroker>(Path("broker").value());
  connector_ = ConnectInProcess(broker_.get());
}

ScratchDevice::~ScratchDevice() {
  // Taken down in the reverse order of construction: the connector goes while its broker still
  // exists.
  connector_.reset();
  broker_.reset();
  base::PathService::RemoveOverrideForTests(DIR_FACTORY);
}

base::FilePath ScratchDevice::Path(const std::string& name) const {
  return dir_.GetPath().Append(name);
}

std::unique_ptr<ExternalConnector> ScratchDevice::Connect() {
  return ConnectInProcess(broker_.get());
}

// Takes over the connector and fills in paths only; sys, cache and metrics are not among the
// directories the constructor creates.
UsbDockService::Environment ScratchDevice::DockEnvironment(
    std::unique_ptr<DockdConnector> dockd) {
  UsbDockService::Environment environment;
  environment.dockd_connector = std::move(dockd);
  environment.audio.sys_root = Path("sys");
  environment.audio.earcon_pack = Path("resources.pak");
  environment.ota_path = Path("cache/ota.zip");
  environment.metrics_directory = Path("metrics/local");
  return environment;
}

// Builds on DockEnvironment(), so the dock has the same paths whether it runs alone or within the
// process.
UsbDockProcess::Environment ScratchDevice::ProcessEnvironment(
    std::unique_ptr<DockdConnector> dockd) {
  UsbDockProcess::Environment environment;
  environment.dock = DockEnvironment(std::move(dockd));
  environment.power.power_manager_config_path =
      Path("power_manager_config.pb");
  environment.power.mitigator_config_path = Path("power_mitigators.json");
  return environment;
}

}  // namespace ondrel::test
