/*
 * Turns power mode notifications into writes of "1" or "0" to per-core control files. Connect
 * opens a pipe to the power service, registers the observer and requests the configuration;
 * OnMitigatorConfig stores the answer in config_ and core_files_, and OnModeChanged reads both to
 * pick a section and hand its lists to SwitchCores. Either pipe closing leads back to Connect
 * through the shared backoff_, while the stored configuration survives the reconnection.
 */
#include "iot_services/power/cpu_mitigator.h"

#include <utility>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/json/json_writer.h"
#include "base/location.h"
#include "base/logging.h"
#include "external_mojo/public/cpp/external_connector.h"

namespace ondrel {

using iot::power::mojom::ModeReason;
using iot::power::mojom::PowerMode;

namespace {

constexpr char kPowerServiceName[] = "power";
constexpr char kConfigName[] = "cpu";

// The section of the configuration that applies in |mode|, or null.
const char* SectionName(PowerMode mode) {
  // The three throttle modes share one section, as do the two shutdown modes. Any other value,
  // kPowerModeUndefined among them, gives null, and OnModeChanged then writes nothing.
  switch (mode) {
    case PowerMode::kPowerModeNormal:
      return "normal";
    case PowerMode::kPowerModeMildThrottle:
    case PowerMode::kPowerModeExtremeThrottle:
    case PowerMode::kPowerModeEmergencyThrottle:
      return "throttle";
    case PowerMode::kPowerModeHotShutdown:
    case PowerMode::kPowerModeColdShutdown:
      return "shutdown";
    default:
      return nullptr;
  }
}

// Used for log text only; "?" stands in for a value that cannot be serialized.
std::string AsJson(const base::Value& value) {
  return base::WriteJson(value).value_or("?");
}

}  // namespace

CpuMitigator::CpuMitigator(ExternalConnector* connector)
    : connector_(connector) {
  Connect();
}

CpuMitigator::~CpuMitigator() = default;

void CpuMitigator::Connect() {
  // Drops a pending retry and both old pipes first: a bound remote or receiver must be reset
  // before it can be bound again.
  backoff_.Cancel();
  receiver_.reset();
  power_service_.reset();
  backoff_.OnConnecting();
  connector_->BindInterface(kPowerServiceName,
                            power_service_.BindNewPipeAndPassReceiver(),
                            /*async=*/true);
  power_service_.set_disconnect_handler(
      base::BindOnce(&CpuMitigator::OnConnectionLost, base::Unretained(this)));
  // The bind is asynchronous, but calls made now are queued in the pipe until the service takes
  // the other end.
  power_service_->AddPowerModeObserver(receiver_.BindNewPipeAndPassRemote());
  receiver_.set_disconnect_handler(base::BindOnce(
      &CpuMitigator::OnNotificationsLost, base::Unretained(this)));
  // A request lost with an earlier pipe is made again.
  if (!config_answered_) {
    power_service_->GetMitigatorConfig(
        kConfigName, base::BindOnce(&CpuMitigator::OnMitigatorConfig,
                                    base::Unretained(this)));
  }
}

void CpuMitigator::OnConnectionLost() {
  LOG(ERROR) << "Lost connection to power service, retrying.";
  backoff_.Reconnect(FROM_HERE, base::BindOnce(&CpuMitigator::Connect,
                                               base::Unretained(this)));
}

// Handles the observer pipe closing while the service pipe is still open. Connect then replaces
// both, since registration needs a fresh receiver.
void CpuMitigator::OnNotificationsLost() {
  // A service that went away closes this pipe too: OnConnectionLost.
  if (power_service_.IsPeerClosed()) return;
  LOG(WARNING) << "Power mode notifications stopped, reconnecting to the "
                  "power service.";
  backoff_.Reconnect(FROM_HERE, base::BindOnce(&CpuMitigator::Connect,
                                               base::Unretained(this)));
}

void CpuMitigator::OnMitigatorConfig(std::optional<base::Value> config) {
  backoff_.OnSuccess();
  // Set before the value is checked, so a null or malformed answer also counts and is not
  // requested again after a reconnection.
  config_answered_ = true;
  if (!config) {
    LOG(WARNING) << "Did not receive a mitigator config";
    return;
  }
  if (!config->is_dict()) {
    LOG(WARNING) << "Configuration is not a dictionary";
    return;
  }
  config_ = std::move(*config);
  LOG(INFO) << "CPU mitigator config is: " << AsJson(config_);
  const base::Value::Dict* core_filenames =
      config_.GetDict().FindDict("core_filenames");
  if (!core_filenames) return;
  // A bad entry costs only its own core: the others are still stored, and SwitchCores later
  // reports the skipped one as having no filename.
  for (const auto& [core, path] : *core_filenames) {
    if (!path.is_string()) {
      LOG(ERROR) << "Filename of core " << core
                 << " is not a string: " << AsJson(path);
      continue;
    }
    core_files_[core] = path.GetString();
  }
}

void CpuMitigator::OnModeChanged(PowerMode mode, ModeReason reason) {
  // A notification proves the connection works. After a reconnection with the configuration
  // already answered, no request is made, so this is what resets the backoff.
  backoff_.OnSuccess();
  // Empty when no dictionary is stored yet, and also when "enabled" is absent or not a boolean.
  const std::optional<bool> enabled =
      config_.is_dict() ? config_.GetDict().FindBool("enabled") : std::nullopt;
  if (!enabled) {
    LOG(WARNING) << "No mitigation config found, not doing anything";
    return;
  }
  if (!*enabled) {
    LOG(INFO) << "CPU mitigation is disabled, not doing anything";
    return;
  }
  const char* section_name = SectionName(mode);
  const base::Value* section =
      section_name ? config_.GetDict().Find(section_name) : nullptr;
  if (!section) {
    LOG(WARNING) << "Mode not found in configuration" << mode;
    return;
  }
  if (!section->is_dict()) {
    LOG(ERROR) << "Section " << section_name
               << " is not a dictionary: " << AsJson(*section);
    return;
  }
  // Enabling comes first, so a core named in both lists ends at "0".
  if (const auto* cores = section->GetDict().FindList("cores_enabled"))
    SwitchCores(*cores, "1");
  if (const auto* cores = section->GetDict().FindList("cores_disabled"))
    SwitchCores(*cores, "0");
}

void CpuMitigator::SwitchCores(const base::Value::List& cores,
                               const char* value) {
  for (const base::Value& core : cores) {
    if (!core.is_string()) {
      LOG(ERROR) << "Core name is not a string: " << AsJson(core);
      continue;
    }
    auto file = core_files_.find(core.GetString());
    if (file == core_files_.end()) {
      LOG(ERROR) << "Did not have filename for core: " << core.GetString();
      continue;
    }
    WriteControlFile(file->second, value);
  }
}

void CpuMitigator::WriteControlFile(const std::string& path,
                                    const char* value) {
  const base::FilePath file(path);
  // WriteFile would create a file that is absent; this check keeps a wrong path from leaving a
  // stray file behind.
  if (!base::PathExists(file)) {
    LOG(WARNING) << "File path does not exist: " << path;
    return;
  }
  if (!base::WriteFile(file, value))
    LOG(ERROR) << "Failed to write to file " << path;
}

}  // namespace ondrel
