/*
 * Builds the hosted dock process from its command-line switches and carries a factory reset
 * through to the reboot. CreateUsbDockProcess reads the switches before it makes a UsbDockProcess,
 * which FdrService then calls as its delegate. PerformFdr starts a loop that runs from Try on the
 * main sequence to MarkAndReboot on the worker and back to OnTried, which either stops or
 * schedules the next Try. The loop's state stays on the main sequence: the worker gets a bool and
 * hands back a result.
 */
#include "iot_services/usb_dock/usb_dock_process.h"

#include <stdlib.h>

#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "base/command_line.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/task/thread_pool.h"
#include "device/clock_source/log_util.h"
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

// A reset the watchdog daemon keeps failing is reported once a minute.
constexpr double kFailureReportSeconds = 60;

}  // namespace

FactoryResetRebooter::FactoryResetRebooter()
    : worker_(base::ThreadPool::CreateSequencedTaskRunner(
          {base::MayBlock(),
           // A try waiting for the daemon does not hold up the exit.
           base::TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN})),
      next_report_ms_(std::numeric_limits<int64_t>::min()) {}

FactoryResetRebooter::~FactoryResetRebooter() = default;

bool FactoryResetRebooter::Start() {
  // trying_ covers a try from its posting until OnTried, IsWaiting() the pause before the next
  // one. Without both checks a repeated request could start a second chain of tries beside the
  // first.
  if (trying_ || backoff_.IsWaiting()) return true;
  InitializeRebootUtil();
  if (!RebootUtil::IsFdrForNextRebootSupported()) {
    LOG(ERROR) << "SetFdrForNextReboot not supported, not attempting FDR";
    return false;
  }
  Try();
  return true;
}

void FactoryResetRebooter::Try() {
  trying_ = true;
  // The flag is copied into the task here, so the static MarkAndReboot touches no member from the
  // worker. If the rebooter is destroyed meanwhile, the weak pointer drops the reply.
  worker_->PostTaskAndReplyWithResult(
      FROM_HERE,
      base::BindOnce(&FactoryResetRebooter::MarkAndReboot, !source_recorded_),
      base::BindOnce(&FactoryResetRebooter::OnTried,
                     weak_factory_.GetWeakPtr()));
}

// static
FactoryResetRebooter::TryResult FactoryResetRebooter::MarkAndReboot(
    bool record_source) {
  // Marked again on every try: a mark lost with an earlier try would
  // otherwise turn the reset into a plain reboot.
  if (!RebootUtil::IsWatchdogSocketPresent()) return TryResult::kNoSocket;
  if (!RebootUtil::MarkFdrForNextReboot()) return TryResult::kMarkNotTaken;
  if (record_source) RebootUtil::SetNextRebootSource(RebootUtil::kFactoryReset);
  return RebootUtil::RebootNowAsRecorded(RebootUtil::kFactoryReset)
             ? TryResult::kRebooting
             : TryResult::kRebootNotTaken;
}

void FactoryResetRebooter::OnTried(TryResult result) {
  trying_ = false;
  // Both results lie past the point where MarkAndReboot records the source; the other two return
  // before it, so the next try must still record it.
  if (result == TryResult::kRebooting ||
      result == TryResult::kRebootNotTaken) {
    source_recorded_ = true;
  }
  if (result == TryResult::kRebooting) {
    backoff_.OnSuccess();
    return;
  }
  ReportFailure();
  backoff_.Reconnect(FROM_HERE, base::BindOnce(&FactoryResetRebooter::Try,
                                               weak_factory_.GetWeakPtr()));
}

void FactoryResetRebooter::ReportFailure() {
  ++failures_unreported_;
  // The failure is counted before the limit is checked, so the number includes the one that
  // triggers the report. With retries at 0, 0.1, 0.3, 0.7, 1.5, 3.1, 6.3 and 11.3 s, then every 5
  // s, the report at 61.3 s says 18: those eight and ten more.
  if (!ShouldLogEveryNSeconds(&next_report_ms_, kFailureReportSeconds)) return;
  std::string since_last;
  if (reported_) {
    since_last = "; failed tries since the last report: " +
                 base::NumberToString(failures_unreported_);
  }
  LOG(ERROR) << "The reboot for the factory reset failed; trying again (the "
                "next boot may already be marked for a factory reset)"
             << since_last;
  reported_ = true;
  failures_unreported_ = 0;
}

UsbDockProcess::UsbDockProcess(ExternalConnector* connector, FdrConfig config)
    : UsbDockProcess(connector, std::move(config), DeviceEnvironment()) {}

// FdrService receives |this| while factory_reset_rebooter_, declared last, is not yet constructed,
// so it must not call PerformFdr from its own constructor.
UsbDockProcess::UsbDockProcess(ExternalConnector* connector, FdrConfig config,
                               Environment environment)
    : usb_dock_service_(std::make_unique<UsbDockService>(
          connector, std::move(environment.dock))),
      fdr_service_(
          std::make_unique<FdrService>(connector, this, std::move(config))),
      power_service_(std::make_unique<PowerService>(
          connector, std::move(environment.power))),
      fdr_observer_client_(std::make_unique<FdrObserverClient>(connector)) {
  // Unretained holds because fdr_observer_client_ is declared after usb_dock_service_ and is
  // therefore destroyed before it.
  fdr_observer_client_->Start(base::BindRepeating(
      &UsbDockService::OnFdrEvent,
      base::Unretained(usb_dock_service_.get())));
}

UsbDockProcess::~UsbDockProcess() = default;

bool UsbDockProcess::IsButtonPressed() { return fdr_button_.IsPressed(); }

bool UsbDockProcess::PerformFdr() { return factory_reset_rebooter_.Start(); }

std::unique_ptr<HostedProcess> CreateUsbDockProcess(
    ExternalConnector* connector) {
  // Must come before the dock service is built, which ends the process by a CHECK if the home
  // directory cannot be resolved.
  RegisterPathProvider();
  // Why this boot happened is read now, before anything may record the
  // next boot's source.
  InitializeRebootUtil();
  std::optional<FdrConfig> config = FdrConfig::FromSwitches();
  // FromSwitches has logged which switch is missing. Nothing exists yet
  // that would need tearing down.
  if (!config) _exit(1);
  return std::make_unique<UsbDockProcess>(connector, std::move(*config));
}

}  // namespace ondrel
