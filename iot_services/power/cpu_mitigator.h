// The CPU mitigator: switches CPU cores on and off through their sysfs
// control files as the published power mode changes. It is a client of
// the power service ("power") like any other: it registers as a mode
// observer and asks for the member "cpu" of the mitigator configuration:
//
//   "cpu": {
//     "enabled": true,
//     "core_filenames": {"cpu2": "/sys/devices/system/cpu/cpu2/online", ...},
//     "normal":   {"cores_enabled": ["cpu2", "cpu3"]},
//     "throttle": {"cores_enabled": ["cpu2"], "cores_disabled": ["cpu3"]},
//     "shutdown": {"cores_disabled": ["cpu2", "cpu3"]}
//   }
//
// "normal" applies in the normal mode, "throttle" in the three throttle
// modes, "shutdown" in the two shutdown modes: the cores of
// "cores_enabled" get "1", then those of "cores_disabled" get "0". With
// "enabled": false nothing is written. Entries of the wrong type are
// skipped with an ERROR.
//
// A mode notification that arrives before the configuration does nothing;
// the configuration is applied from the next notification on. When the
// power service's pipe closes, the mitigator connects again (at once, then
// backing off while it keeps failing) and asks for the configuration again
// if no answer had arrived; the new registration brings the current mode.

#ifndef IOT_SERVICES_POWER_CPU_MITIGATOR_H_
#define IOT_SERVICES_POWER_CPU_MITIGATOR_H_

#include <map>
#include <optional>
#include <string>

#include "base/reconnect_backoff.h"
#include "base/values.h"
#include "iot_services/power/mojom/power.mojom.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"

namespace ondrel {

class ExternalConnector;

class CpuMitigator : public iot::power::mojom::PowerModeObserver {
 public:
  // Connects at once. |connector| outlives the mitigator.
  explicit CpuMitigator(ExternalConnector* connector);
  CpuMitigator(const CpuMitigator&) = delete;
  CpuMitigator& operator=(const CpuMitigator&) = delete;
  ~CpuMitigator() override;

  // iot::power::mojom::PowerModeObserver:
  void OnModeChanged(iot::power::mojom::PowerMode mode,
                     iot::power::mojom::ModeReason reason) override;
  void OnApproachingShutdownChanged(bool approaching_shutdown) override {}

  const std::map<std::string, std::string>& core_files() const {
    return core_files_;
  }

 private:
  void Connect();
  void OnConnectionLost();
  void OnNotificationsLost();
  void OnMitigatorConfig(std::optional<base::Value> config);
  void SwitchCores(const base::Value::List& cores, const char* value);
  void WriteControlFile(const std::string& path, const char* value);

  ExternalConnector* const connector_;
  mojo::Remote<iot::power::mojom::PowerService> power_service_;
  mojo::Receiver<iot::power::mojom::PowerModeObserver> receiver_{this};
  // The member "cpu" of the mitigator configuration; none until it comes.
  base::Value config_;
  std::map<std::string, std::string> core_files_;
  // The service answered the configuration request (null included).
  bool config_answered_ = false;
  base::ReconnectBackoff backoff_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_POWER_CPU_MITIGATOR_H_
