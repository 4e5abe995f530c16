// The identity and health state that survives restarts: the client id
// (with its backup), the install and reporting-enabled dates, the
// clean-exit beacon and the reset of identities after a clone. One per
// process.

#ifndef COMPONENTS_METRICS_CLIENT_STATE_MANAGER_H_
#define COMPONENTS_METRICS_CLIENT_STATE_MANAGER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/functional/callback.h"
#include "components/metrics/clone_detector.h"
#include "components/metrics/shutdown_marker.h"

class PrefRegistry;
class PrefService;

namespace ondrel {

class EnabledStateProvider;
class MetricsProvider;

inline constexpr char kMetricsClientIdPref[] =
    "user_experience_metrics.client_id2";
inline constexpr char kMetricsReportingEnabledTimestampPref[] =
    "user_experience_metrics.client_id_timestamp";
inline constexpr char kInstallDatePref[] =
    "uninstall_metrics.installation_date2";
inline constexpr char kLowEntropySourcePref[] =
    "user_experience_metrics.low_entropy_source3";
inline constexpr char kOldLowEntropySourcePref[] =
    "user_experience_metrics.low_entropy_source2";
inline constexpr char kPseudoLowEntropySourcePref[] =
    "user_experience_metrics.pseudo_low_entropy_source";
inline constexpr char kMetricsMachineIdPref[] =
    "user_experience_metrics.machine_id";

// A copy of the identity kept outside the preference file. Dates are
// seconds since the Unix epoch, 0 when unknown.
struct ClientIdBackup {
  std::string client_id;
  int64_t installation_date = 0;
  int64_t reporting_enabled_date = 0;
};

class ClientStateManager {
 public:
  using StoreBackupCallback =
      base::RepeatingCallback<void(const ClientIdBackup&)>;
  using LoadBackupCallback =
      base::RepeatingCallback<std::optional<ClientIdBackup>()>;

  ClientStateManager(const ClientStateManager&) = delete;
  ClientStateManager& operator=(const ClientStateManager&) = delete;
  ~ClientStateManager();

  // Null when a manager already exists in the process.
  static std::unique_ptr<ClientStateManager> Create(
      PrefService* local_state, EnabledStateProvider* enabled_state,
      const std::string& backup_key, StoreBackupCallback store_backup,
      LoadBackupCallback load_backup);

  // The state manager's and the clean-exit beacon's preferences.
  static void RegisterPrefs(PrefRegistry* registry);
  static void RegisterBeaconPrefs(PrefRegistry* registry);

  // Makes sure a client id exists: the stored one, else the backup's, else
  // a new random GUID (the one reserved at a first run).
  void EnsureClientIdentity();
  const std::string& client_id() const { return client_id_; }
  bool IsReportingAllowed();

  // Writes the clean-exit beacon.
  void WriteMarker(bool exited_cleanly);
  // Whether the previous run exited cleanly, as read at start-up.
  bool exited_cleanly() const { return marker_.previous_clean(); }

  // A provider writing the dates and the identity facts into each log.
  std::unique_ptr<MetricsProvider> GetProvider();

 private:
  ClientStateManager(PrefService* local_state,
                     EnabledStateProvider* enabled_state,
                     const std::string& backup_key,
                     StoreBackupCallback store_backup,
                     LoadBackupCallback load_backup);

  void ResetIdsIfNeeded();
  std::optional<ClientIdBackup> LoadBackup();
  void BackUpIdentity();

  PrefService* const local_state_;
  EnabledStateProvider* const enabled_state_;
  const StoreBackupCallback store_backup_;
  const LoadBackupCallback load_backup_;
  ShutdownMarker marker_;
  CloneDetector clone_detector_;
  std::string client_id_;
  // A GUID reserved at a first run without consent, adopted later.
  std::string preset_client_id_;
  // The client id this run started with.
  std::string start_client_id_;
  bool ids_reset_ = false;
  std::string old_client_id_;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_CLIENT_STATE_MANAGER_H_
