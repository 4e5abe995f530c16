/*
 * Settles which client id a run uses and hands each newly settled identity to the backup callback.
 * The constructor first carries out a requested reset, then sets a missing install date, then,
 * with consent, resolves the id; on a first run without consent it only reserves one, which a
 * later EnsureClientIdentity adopts. The provider gets copies of the reset facts and the starting
 * id, but bare pointers to the preferences and to the clone detector owned here, so it must not
 * outlive the manager.
 */
#include "components/metrics/client_state_manager.h"

#include <utility>

#include "base/metrics/histogram_functions.h"
#include "base/time/time.h"
#include "base/uuid.h"
#include "components/metrics/client_state_provider.h"
#include "components/metrics/enabled_state_provider.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"

namespace ondrel {
namespace {

// Only one manager per process: the preferences it owns have one writer.
bool g_manager_exists = false;

int64_t NowInSeconds() { return base::Time::Now().ToTimeT(); }

std::string NewClientId() {
  return base::Uuid::GenerateRandomV4().AsLowercaseString();
}

}  // namespace

// static
std::unique_ptr<ClientStateManager> ClientStateManager::Create(
    PrefService* local_state, EnabledStateProvider* enabled_state,
    const std::string& backup_key, StoreBackupCallback store_backup,
    LoadBackupCallback load_backup) {
  // The constructor sets the flag as its last step and the destructor clears it, so a new manager
  // can be made once the old one is destroyed.
  if (g_manager_exists) return nullptr;
  return std::unique_ptr<ClientStateManager>(
      new ClientStateManager(local_state, enabled_state, backup_key,
                             std::move(store_backup), std::move(load_backup)));
}

ClientStateManager::ClientStateManager(PrefService* local_state,
                                       EnabledStateProvider* enabled_state,
                                       const std::string& backup_key,
                                       StoreBackupCallback store_backup,
                                       LoadBackupCallback load_backup)
    : local_state_(local_state),
      enabled_state_(enabled_state),
      store_backup_(std::move(store_backup)),
      load_backup_(std::move(load_backup)),
      marker_(local_state, backup_key),
      clone_detector_(/*reset_ids_on_clone=*/false) {
  // Must come before EnsureClientIdentity, which would otherwise find the old id still stored and
  // keep it.
  ResetIdsIfNeeded();
  bool first_run = false;
  // A reset leaves the install date alone, so a run that resets the ids does not count as a first
  // run.
  if (local_state_->GetInt64(kInstallDatePref) == 0) {
    local_state_->SetInt64(kInstallDatePref, NowInSeconds());
    first_run = true;
  }
  if (enabled_state_->IsConsentGiven()) EnsureClientIdentity();
  // The reserved id is held in memory and not written to the preferences until
  // EnsureClientIdentity adopts it.
  if (first_run && client_id_.empty()) preset_client_id_ = NewClientId();
  // Fixed for the whole run: the provider compares the stored id with this one, so a reserved id
  // still counts as initial when it is adopted later.
  start_client_id_ = client_id_.empty() ? preset_client_id_ : client_id_;
  g_manager_exists = true;
}

ClientStateManager::~ClientStateManager() { g_manager_exists = false; }

// static
void ClientStateManager::RegisterPrefs(PrefRegistry* registry) {
  registry->RegisterString(kMetricsClientIdPref, "");
  registry->RegisterInt64(kMetricsReportingEnabledTimestampPref, 0);
  registry->RegisterInt64(kInstallDatePref, 0);
  registry->RegisterInteger(kLowEntropySourcePref, -1);
  registry->RegisterInteger(kOldLowEntropySourcePref, -1);
  registry->RegisterInteger(kPseudoLowEntropySourcePref, -1);
  registry->RegisterBoolean(kMetricsResetIdsPref, false);
  registry->RegisterInteger(kMetricsMachineIdPref, 0);
}

// static
void ClientStateManager::RegisterBeaconPrefs(PrefRegistry* registry) {
  ShutdownMarker::RegisterPrefs(registry);
}

void ClientStateManager::ResetIdsIfNeeded() {
  if (!clone_detector_.ShouldResetClientIds(local_state_)) return;
  ids_reset_ = true;
  // Read before the preference is cleared below; the provider puts this id into the previous
  // session's log.
  old_client_id_ = local_state_->GetString(kMetricsClientIdPref);
  base::UmaHistogramBoolean("KPX.MetricsIDsReset", true);
  local_state_->ClearPref(kMetricsClientIdPref);
  local_state_->ClearPref(kLowEntropySourcePref);
  local_state_->ClearPref(kOldLowEntropySourcePref);
  local_state_->ClearPref(kPseudoLowEntropySourcePref);
  // Hands over an empty identity in place of the old one. With consent, BackUpIdentity follows
  // with the new id.
  store_backup_.Run(ClientIdBackup());
}

void ClientStateManager::EnsureClientIdentity() {
  const std::string stored = local_state_->GetString(kMetricsClientIdPref);
  // The stored id wins over the one in memory. If the preference was emptied during the run, the
  // id in memory is dropped and a new one is resolved below.
  if (!stored.empty() && stored == client_id_) return;
  client_id_ = stored;
  if (!client_id_.empty()) return;

  if (std::optional<ClientIdBackup> backup = LoadBackup()) {
    client_id_ = backup->client_id;
    local_state_->SetString(kMetricsClientIdPref, client_id_);
    const int64_t now = NowInSeconds();
    // Replaces the date the constructor may just have set, so a restored installation keeps its
    // original age.
    local_state_->SetInt64(kInstallDatePref, backup->installation_date != 0
                                                 ? backup->installation_date
                                                 : now);
    local_state_->SetInt64(kMetricsReportingEnabledTimestampPref,
                           backup->reporting_enabled_date != 0
                               ? backup->reporting_enabled_date
                               : now);
    // Whole hours, rounded down. An unknown install date gives 0, which is below the histogram's
    // minimum of 1 and lands in its underflow bucket.
    const int64_t age_hours =
        backup->installation_date != 0
            ? (now - backup->installation_date) / base::kSecondsPerHour
            : 0;
    base::UmaHistogramCustomCounts("KPX.ClientIdBackupRecoveredWithAge",
                                   static_cast<int>(age_hours), 1, 10000, 50);
  } else {
    if (!preset_client_id_.empty()) {
      client_id_ = preset_client_id_;
      // The reservation serves once; should the id have to be resolved again in this run, a new
      // GUID is made.
      preset_client_id_.clear();
    } else {
      client_id_ = NewClientId();
    }
    local_state_->SetString(kMetricsClientIdPref, client_id_);
    local_state_->SetInt64(kMetricsReportingEnabledTimestampPref,
                           NowInSeconds());
  }
  // Comes last because BackUpIdentity reads both dates back from the preferences. A restored
  // backup is thus stored again with its unknown dates filled in.
  BackUpIdentity();
}

std::optional<ClientIdBackup> ClientStateManager::LoadBackup() {
  // After a reset the callback is not even run: the backup could bring back the identity that was
  // just dropped.
  if (ids_reset_) return std::nullopt;
  std::optional<ClientIdBackup> backup = load_backup_.Run();
  if (backup &&
      !base::Uuid::ParseCaseInsensitive(backup->client_id).is_valid()) {
    return std::nullopt;
  }
  return backup;
}

void ClientStateManager::BackUpIdentity() {
  ClientIdBackup backup;
  backup.client_id = client_id_;
  backup.installation_date = local_state_->GetInt64(kInstallDatePref);
  backup.reporting_enabled_date =
      local_state_->GetInt64(kMetricsReportingEnabledTimestampPref);
  store_backup_.Run(backup);
}

bool ClientStateManager::IsReportingAllowed() {
  return enabled_state_->IsReportingAllowed();
}

void ClientStateManager::WriteMarker(bool exited_cleanly) {
  marker_.WriteMarker(exited_cleanly);
}

std::unique_ptr<MetricsProvider> ClientStateManager::GetProvider() {
  return std::make_unique<ClientStateProvider>(local_state_, ids_reset_,
                                               old_client_id_, start_client_id_,
                                               &clone_detector_);
}

}  // namespace ondrel
