#include "iot_services/usb_dock/usb_dock_process.h"

#include <stdlib.h>

#include <optional>
#include <utility>

#include "base/command_line.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "service_base/path_provider.h"
#include "system/reboot/reboot_util.h"

namespace ondrel {

namespace {

UsbDockProcess::Environment DeviceEnvironment() {
  UsbDockProcess::Environment environment;
  environment.power.thermal_log_interval = GetTempLoggingInterval();
  return environment;
}

void InitializeRebootUtil() {
  RebootUtil::Initialize(base::CommandLine::ForCurrentProcess()->argv());
}

}  // namespace

FactoryResetRebooter::FactoryResetRebooter() = default;
FactoryResetRebooter::~FactoryResetRebooter() = default;

bool FactoryResetRebooter::Start() {
  if (backoff_.IsWaiting()) return true;
  InitializeRebootUtil();
  if (!RebootUtil::IsFdrForNextRebootSupported()) {
    LOG(ERROR) << "SetFdrForNextReboot not supported, not attempting FDR";
    return false;
  }
  MarkAndReboot();
  return true;
}

void FactoryResetRebooter::Retry() {
  InitializeRebootUtil();
  MarkAndReboot();
}

void FactoryResetRebooter::MarkAndReboot() {
  // Marked again on every try: a mark lost with an earlier try would
  // otherwise turn the reset into a plain reboot. Whether the mark was taken
  // is not known here, so a try while the daemon's socket is missing sends
  // nothing: a daemon back between the mark and the reboot would otherwise
  // reboot the device without the mark.
  if (RebootUtil::IsWatchdogSocketPresent()) {
    RebootUtil::SetFdrForNextReboot();
    if (RebootUtil::RebootNow(RebootUtil::kFactoryReset)) {
      backoff_.OnSuccess();
      return;
    }
  }
  LOG(ERROR) << "The reboot for the factory reset failed; trying again (the "
                "next boot may already be marked for a factory reset)";
  backoff_.Reconnect(FROM_HERE, base::BindOnce(&FactoryResetRebooter::Retry,
                                               base::Unretained(this)));
}

UsbDockProcess::UsbDockProcess(ExternalConnector* connector, FdrConfig config)
    : UsbDockProcess(connector, std::move(config), DeviceEnvironment()) {}

UsbDockProcess::UsbDockProcess(ExternalConnector* connector, FdrConfig config,
                               Environment environment)
    : usb_dock_service_(std::make_unique<UsbDockService>(
          connector, std::move(environment.dock))),
      fdr_service_(
          std::make_unique<FdrService>(connector, this, std::move(config))),
      power_service_(std::make_unique<PowerService>(
          connector, std::move(environment.power))),
      fdr_observer_client_(std::make_unique<FdrObserverClient>(connector)) {
  fdr_observer_client_->Start(base::BindRepeating(
      &UsbDockService::OnFdrEvent,
      base::Unretained(usb_dock_service_.get())));
}

UsbDockProcess::~UsbDockProcess() = default;

bool UsbDockProcess::IsButtonPressed() { return fdr_button_.IsPressed(); }

bool UsbDockProcess::PerformFdr() { return factory_reset_rebooter_.Start(); }

std::unique_ptr<HostedProcess> CreateUsbDockProcess(
    ExternalConnector* connector) {
  RegisterPathProvider();
  std::optional<FdrConfig> config = FdrConfig::FromSwitches();
  // FromSwitches has logged which switch is missing. Nothing exists yet
  // that would need tearing down.
  if (!config) _exit(1);
  return std::make_unique<UsbDockProcess>(connector, std::move(*config));
}

}  // namespace ondrel
