#include "system/reboot/reboot_util.h"

#include <atomic>

#include "base/check.h"
#include "base/command_line.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "service_base/system_property.h"
#include "shlib/reboot/watchdog_command.h"

namespace ondrel {
namespace {

constexpr char kLastRebootSourceProperty[] = "persist.glent.last_reboot.src";
constexpr char kBootModeProperty[] = "ro.boot.reboot_mode";
constexpr char kVitalsRebootReasonProperty[] = "vitals_check.reboot_reason";

// Sources told apart only by the boot loader's or the health check's
// report.
constexpr unsigned kSourceUnknownReboot = 1;
constexpr unsigned kSourceHealthCheck = 5;
constexpr unsigned kSourceWatchdogReboot = 9;
constexpr unsigned kSourceColdBoot = 10;
constexpr unsigned kSourceHealthCheckReason4 = 11;

// Written by the derivation, read by the metrics on the main thread.
std::atomic<unsigned> g_last_reboot_source{0};
std::atomic<bool> g_derived{false};

// Set by a test's ScopedSupportForTesting.
const RebootUtil::ScopedSupportForTesting::Support* g_support_for_testing =
    nullptr;

// This boot's source, derived once per process (ResetForTesting derives
// again, as after a new boot).
void DeriveLastRebootSourceOnce() {
  if (g_derived) return;
  const std::string stored = GetSystemProperty(kLastRebootSourceProperty);
  const std::string boot_mode = GetSystemProperty(kBootModeProperty);
  const std::string vitals_reason =
      GetSystemProperty(kVitalsRebootReasonProperty);
  g_last_reboot_source = 0;
  g_derived = true;

  unsigned source = 0;
  if (!base::StringToUint(stored, &source)) return;
  LOG(INFO) << "Last Reboot Source: " << source;
  if (source == kSourceUnknownReboot && !boot_mode.empty()) {
    if (boot_mode == "watchdog_reboot") {
      source = kSourceWatchdogReboot;
    } else if (boot_mode == "cold_boot") {
      source = kSourceColdBoot;
    }
    LOG(INFO) << "Update Last Reboot Source to: " << source;
  } else if (source == kSourceHealthCheck && !vitals_reason.empty()) {
    int reason = 0;
    if (base::StringToInt(vitals_reason, &reason) && reason == 4) {
      source = kSourceHealthCheckReason4;
    }
    LOG(INFO) << "Update Last Reboot Source to: " << source;
  }
  g_last_reboot_source = source;
}

}  // namespace

// static
void RebootUtil::Initialize(const std::vector<std::string>& argv) {
  RebootShlib::Initialize(argv);
  // Once per process: a reboot path initialises again after this process
  // may have recorded the next boot's source, which is not why this boot
  // happened.
  DeriveLastRebootSourceOnce();
}

// static
RebootUtil::RebootSource RebootUtil::GetLastRebootSource() {
  DeriveLastRebootSourceOnce();
  return static_cast<RebootSource>(g_last_reboot_source.load());
}

// static
bool RebootUtil::SetNextRebootSource(RebootSource source) {
  // This boot's source is read before it is overwritten.
  DeriveLastRebootSourceOnce();
  const unsigned value = static_cast<unsigned>(source);
  SetSystemProperty(kLastRebootSourceProperty, base::NumberToString(value));
  LOG(INFO) << "Set next reboot source (" << kLastRebootSourceProperty
            << ") to: " << value;
  return true;
}

// static
bool RebootUtil::RebootNow(RebootSource source) {
  SetNextRebootSource(source);
  return RebootNowAsRecorded(source);
}

// static
bool RebootUtil::RebootNowAsRecorded(RebootSource source) {
  return RebootShlib::RebootNow(source);
}

// static
bool RebootUtil::IsFdrForNextRebootSupported() {
  if (g_support_for_testing) return g_support_for_testing->fdr;
  return RebootShlib::IsSupported() &&
         RebootShlib::IsFdrForNextRebootSupported();
}

// static
void RebootUtil::SetFdrForNextReboot() { RebootShlib::SetFdrForNextReboot(); }

// static
bool RebootUtil::MarkFdrForNextReboot() {
  return RebootShlib::MarkFdrForNextReboot();
}

// static
bool RebootUtil::IsWatchdogSocketPresent() {
  return base::PathExists(
      WatchdogSocketPath(base::CommandLine::ForCurrentProcessOrEmpty()));
}

// static
bool RebootUtil::IsOtaForNextRebootSupported() {
  if (g_support_for_testing) return g_support_for_testing->ota;
  return RebootShlib::IsSupported() &&
         RebootShlib::IsOtaForNextRebootSupported();
}

// static
void RebootUtil::SetOtaForNextReboot() { RebootShlib::SetOtaForNextReboot(); }

// static
bool RebootUtil::MarkOtaForNextReboot() {
  return RebootShlib::MarkOtaForNextReboot();
}

// static
bool RebootUtil::IsClearOtaForNextRebootSupported() {
  if (g_support_for_testing) return g_support_for_testing->clear_ota;
  return RebootShlib::IsSupported() &&
         RebootShlib::IsClearOtaForNextRebootSupported();
}

// static
void RebootUtil::ClearOtaForNextReboot() {
  RebootShlib::ClearOtaForNextReboot();
}

// static
void RebootUtil::ResetForTesting() {
  g_derived = false;
  g_last_reboot_source = 0;
}

RebootUtil::ScopedSupportForTesting::ScopedSupportForTesting(Support support)
    : support_(support) {
  CHECK(!g_support_for_testing);
  g_support_for_testing = &support_;
}

RebootUtil::ScopedSupportForTesting::~ScopedSupportForTesting() {
  g_support_for_testing = nullptr;
}

}  // namespace ondrel
