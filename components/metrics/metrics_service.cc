/*
 * Carries usage logs from session start to the sender's store. InitializeRecording settles the
 * previous run and creates the rotation timer, Start opens the first log, and each completed
 * rotation closes the current log and opens the next. Histogram deltas go through RecordDelta into
 * whichever log is current in log_manager_, so code that builds a log on the side pauses the
 * current one first. phase_ decides whether a log may be closed and whether timers may run without
 * reporting. Tasks posted here hold weak pointers and lapse with the service.
 */
#include "components/metrics/metrics_service.h"

#include <utility>

#include "base/build_time.h"
#include "base/check.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/metrics/histogram_functions.h"
#include "base/metrics/statistics_recorder.h"
#include "base/task/sequenced_task_runner.h"
#include "components/metrics/client_state_manager.h"
#include "components/metrics/metrics_service_client.h"
#include "components/metrics/saved_profile_store.h"
#include "components/metrics/stability_count_provider.h"
#include "components/metrics/trial_list_provider.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"

namespace ondrel {
namespace {

constexpr base::TimeDelta kSlowStartupDelay = base::TimeDelta::FromSeconds(30);
// The wait while a provider's separate log is being filled, so that the next provider with data
// gets its turn soon.
constexpr base::TimeDelta kSeparateLogPollBusy =
    base::TimeDelta::FromSeconds(5);
constexpr base::TimeDelta kSeparateLogPollIdle =
    base::TimeDelta::FromMinutes(15);

}  // namespace

// Sends deltas to its own log, so a provider can take its time while the main log goes on
// collecting. The snapshot manager keeps a pointer to this object, which therefore lives on the
// heap and changes hands only by unique_ptr.
struct MetricsService::SeparateLogLoader : public base::HistogramFlattener {
  explicit SeparateLogLoader(std::unique_ptr<UsageLog> separate_log)
      : log(std::move(separate_log)), snapshots(this) {}

  void RecordDelta(const base::HistogramBase& histogram,
                   const base::HistogramSamples& snapshot) override {
    log->AddHistogramDelta(histogram.histogram_name(), snapshot);
  }

  std::unique_ptr<UsageLog> log;
  base::HistogramSnapshotManager snapshots;
};

// The initialisers read the parameters, not the members, because log_sender_ and peer_deltas_ are
// declared, and so built, before client_ and local_state_.
MetricsService::MetricsService(ClientStateManager* client_state,
                               MetricsServiceClient* client,
                               PrefService* local_state)
    : log_sender_(client, local_state),
      snapshot_manager_(this),
      peer_deltas_(client->GetStoreLimits().max_ongoing_log_size *
                   kPeerFilledLogShareNumerator /
                   kPeerFilledLogShareDenominator),
      client_state_(client_state),
      client_(client),
      local_state_(local_state),
      trial_registry_(std::make_unique<ExtraTrialRegistry>(
          client->AllowsExternalTrials())) {
  // Kept as a member because removal needs a callback equal to the one that was added.
  action_callback_ = base::BindRepeating(&MetricsService::OnAction,
                                         weak_factory_.GetWeakPtr());
  providers_.RegisterProvider(
      std::make_unique<StabilityCountProvider>(local_state_));
  providers_.RegisterProvider(client_state_->GetProvider());
}

MetricsService::~MetricsService() {
  // Recording off: no further user actions reach a log.
  recording_mode_ = RecordingMode::kInactive;
  // The list of action callbacks belongs to the process, so this entry has to go before the object
  // does.
  if (action_callback_added_) base::RemoveActionCallback(action_callback_);
  weak_factory_.InvalidateWeakPtrs();
}

// static
void MetricsService::RegisterPrefs(PrefRegistry* registry) {
  ClientStateManager::RegisterBeaconPrefs(registry);
  ClientStateManager::RegisterPrefs(registry);
  UsageLog::RegisterPrefs(registry);
  StabilityCountProvider::RegisterPrefs(registry);
  MetricsLogSender::RegisterPrefs(registry);
  registry->RegisterInteger(kMetricsSessionIdPref, -1);
}

void MetricsService::AddProvider(std::unique_ptr<MetricsProvider> provider) {
  DCHECK(phase_ == ServicePhase::kConstructed)
      << "providers are added before InitializeRecording";
  providers_.RegisterProvider(std::move(provider));
}

void MetricsService::InitializeRecording() {
  CHECK(phase_ == ServicePhase::kConstructed) << "initialised twice";
  providers_.RegisterProvider(
      std::make_unique<TrialListProvider>(trial_registry_.get(), ""));
  // Loaded first, because BeginSession may add the previous run's log to the store and persist the
  // result.
  log_sender_.Initialize();
  BeginSession();
  // The timer is only created here; StartTimersIfAllowed starts it. The unretained client is valid
  // because it outlives the service, which owns the timer.
  rotation_timer_ = std::make_unique<LogRotationTimer>(
      base::BindRepeating(&MetricsService::OnRotationDue,
                          weak_factory_.GetWeakPtr()),
      base::BindRepeating(&MetricsServiceClient::GetUploadIntervalSetting,
                          base::Unretained(client_)),
      client_->StartsFast());
  providers_.Init();
  phase_ = ServicePhase::kInitialized;
}

// The order of steps matters. The previous run's log needs that run's session id and saved
// profile, so it is built before the id is advanced and before a changed build clears the profile.
void MetricsService::BeginSession() {
  const base::TimeTicks start = base::TimeTicks::Now();

  SavedProfileStore saved_profile(local_state_);
  const int64_t build_time = base::GetBuildTime().ToTimeT();
  const std::string version = client_->VersionText();
  bool version_changed = false;
  // Either difference counts: a new build of the same version also sets version_changed.
  if (saved_profile.GetBuildTime() != build_time ||
      saved_profile.GetVersion() != version) {
    saved_profile.SetBuildTimeAndVersion(build_time, version);
    version_changed = true;
  }

  // Still the previous run's id, which MakeLog puts into the stability log; -1 if none was ever
  // stored.
  session_id_ = local_state_->GetInteger(kMetricsSessionIdPref);

  StabilityCountProvider stability(local_state_);
  const bool exited_cleanly = client_state_->exited_cleanly();
  // Counted even when reporting is not allowed, since the consent check below only guards the log.
  if (!exited_cleanly) stability.CountCrash();

  // Every provider is asked, whatever the beacon says.
  const bool has_previous_session_data = providers_.HasStabilityData();
  bool built_stability_log = false;
  // A clean exit still gets a log when a provider holds data from that run.
  if ((has_previous_session_data || !exited_cleanly) &&
      client_state_->IsReportingAllowed()) {
    built_stability_log = BuildStabilityLog();
  }
  if (!built_stability_log && version_changed) {
    providers_.ClearSavedStability();
  }
  if (version_changed) saved_profile.ClearProfile();

  // The stored id comes from the preference file: wrap rather than
  // overflow.
  session_id_ = static_cast<int32_t>(static_cast<uint32_t>(session_id_) + 1);
  // From the default of -1 the first session gets id 0, and the largest int32 is followed by the
  // smallest.
  local_state_->SetInteger(kMetricsSessionIdPref, session_id_);
  // The remainder limits the number of distinct sparse samples: session 12345 is recorded as 345.
  base::UmaHistogramSparse("Stability.Experimental.SessionId",
                           session_id_ % 1000);
  base::UmaHistogramBoolean("KPX.MetricsService.Initialize", true);

  // Comes after the previous run's log is closed, so this launch cannot be counted in it.
  stability.CountLaunch();
  stability.CheckPreviousSessionEnded();

  // What this start counted (the crash of the run before, this launch, the
  // new session id) and the log of the run before go to disk now, not with
  // the next batched write: a crash soon after a start must not lose them.
  local_state_->CommitPendingWrite();

  // The values are not used. This first call sets the origin from which later uptimes are
  // measured.
  base::TimeDelta incremental, total;
  MeasureUptimes(&incremental, &total);

  base::UmaHistogramCustomMicrosecondsTimes(
      "KPX.MetricsService.Initialize.Time", base::TimeTicks::Now() - start,
      base::TimeDelta::FromMicroseconds(1), base::TimeDelta::FromSeconds(1),
      50);
}

bool MetricsService::BuildStabilityLog() {
  std::unique_ptr<UsageLog> log = MakeLog(LogKind::kPreviousSession);
  std::string version;
  // Without a saved profile there is nothing to describe the previous run. Returning before the
  // pause leaves log_manager_ untouched.
  if (!log->LoadSavedProfile(local_state_, &version)) return false;

  log_manager_.PauseCurrentLog();
  log_manager_.BeginLog(std::move(log));
  log_manager_.current_log()->RecordStabilityData(&providers_);
  // RecordDelta writes to the current log, so this has to run between BeginLog and
  // FinishCurrentLog.
  snapshot_manager_.PrepareDeltas(
      base::StatisticsRecorder::GetHistograms(),
      base::HistogramBase::kUmaStabilityHistogramFlag);
  providers_.AddInitialHistograms(&snapshot_manager_);

  log_manager_.FinishCurrentLog(log_store());
  log_manager_.ResumePausedLog();
  log_store()->TrimAndPersistUnsentLogs();
  return true;
}

// Recording has to come before reporting: StartReporting ends in StartTimersIfAllowed, which does
// nothing unless recording is active.
void MetricsService::Start() {
  SetIdle(false);
  StartRecording();
  StartReporting();
}

void MetricsService::Stop() {
  SetIdle(false);
  log_sender_.StopReporting();
  StopRecording();
}

// Only the step from idle to active starts the timers, so repeated calls from user actions do no
// more than set the flag.
void MetricsService::SetIdle(bool idle) {
  if (!idle && idle_) StartTimersIfAllowed();
  idle_ = idle;
}

void MetricsService::MarkCleanShutdown() {
  client_state_->WriteMarker(true);
  StabilityCountProvider(local_state_).MarkSessionEnded(true);
  // The beacon is only worth something once it is on disk.
  local_state_->CommitPendingWrite();
}

// Committed at once, or a crash soon afterwards could leave the old marker on disk and pass for a
// clean exit at the next start.
void MetricsService::MarkRunning() {
  client_state_->WriteMarker(false);
  local_state_->CommitPendingWrite();
}

void MetricsService::PublishProfile(const std::string& serialized_profile,
                                    bool complete) {
  // Profiles are published to the persistent memory allocators registered
  // with the process; the dock registers none, so there is nothing to
  // write.
}

// Called back by snapshot_manager_ during PrepareDeltas. With no current log the delta is dropped.
void MetricsService::RecordDelta(const base::HistogramBase& histogram,
                                 const base::HistogramSamples& snapshot) {
  UsageLog* log = log_manager_.current_log();
  if (log) log->AddHistogramDelta(histogram.histogram_name(), snapshot);
}

void MetricsService::StartRecording() {
  if (recording_mode_ == RecordingMode::kActive) return;
  recording_mode_ = RecordingMode::kActive;
  // The identity must exist before OpenNewLog, because MakeLog copies the client id into the log.
  client_state_->EnsureClientIdentity();
  client_->SetClientId(client_state_->client_id());
  // A log left open by a stop before kSending is taken up again.
  if (!log_manager_.current_log()) OpenNewLog();
  providers_.OnRecordingStarted();
  // Saves a first profile early, so that a run that crashes before closing a log still leaves one
  // for the next run's BuildStabilityLog.
  RecordProfile(log_manager_.current_log(), /*complete=*/false);
  if (action_callback_added_) base::RemoveActionCallback(action_callback_);
  base::AddActionCallback(action_callback_);
  action_callback_added_ = true;
}

void MetricsService::StopRecording() {
  // kUnset passes this check, so a stop before any start still notifies the providers.
  if (recording_mode_ == RecordingMode::kInactive) return;
  recording_mode_ = RecordingMode::kInactive;
  if (action_callback_added_) {
    base::RemoveActionCallback(action_callback_);
    action_callback_added_ = false;
  }
  providers_.OnRecordingStopped();
  SavePendingLogs();
}

void MetricsService::StartReporting() {
  if (log_sender_.reporting_active()) return;
  log_sender_.StartReporting();
  StartTimersIfAllowed();
}

void MetricsService::StartTimersIfAllowed() {
  if (test_mode_ || recording_mode_ != RecordingMode::kActive ||
      !rotation_timer_) {
    return;
  }
  // Before kSending the timers run even with reporting off, so the first log can still be rotated;
  // from then on reporting is required.
  if (log_sender_.reporting_active() || phase_ < ServicePhase::kSending) {
    rotation_timer_->Start();
    log_sender_.Start();
  }
}

void MetricsService::OpenNewLog() {
  CHECK(phase_ != ServicePhase::kConstructed) << "not initialised";
  log_manager_.BeginLog(MakeLog(LogKind::kOngoing));
  providers_.OnNewLog();
  // Only the first log gets past this line. Advancing the phase keeps later logs from scheduling
  // the start-up work again.
  if (phase_ != ServicePhase::kInitialized) return;
  phase_ = ServicePhase::kStartupScheduled;
  const base::TimeDelta delay = StartupDelay();
  base::SequencedTaskRunner::GetCurrentDefault()->PostDelayedTask(
      FROM_HERE,
      base::BindOnce(&MetricsService::RunStartupTask,
                     weak_factory_.GetWeakPtr()),
      delay);
  // Twice the delay puts this after the start-up task: 30 and 60 seconds for a slow start. With no
  // delay both are posted at once, in this order.
  base::SequencedTaskRunner::GetCurrentDefault()->PostDelayedTask(
      FROM_HERE,
      base::BindOnce(&MetricsService::PrepareProviderMetricsTask,
                     weak_factory_.GetWeakPtr()),
      delay * 2);
}

base::TimeDelta MetricsService::StartupDelay() {
  return client_->StartsFast() ? base::TimeDelta() : kSlowStartupDelay;
}

void MetricsService::RunStartupTask() {
  providers_.InitAsync(base::BindOnce(&MetricsService::OnStartupTaskDone,
                                      weak_factory_.GetWeakPtr()));
}

void MetricsService::OnStartupTaskDone() {
  // Set before the timer is told, because a rotation already waiting runs inside
  // StartupTaskComplete. Under the old phase, OnRotationDue would send unsent logs and leave the
  // first log open.
  phase_ = ServicePhase::kStartupDone;
  rotation_timer_->StartupTaskComplete();
}

void MetricsService::PrepareProviderMetricsTask() {
  const base::TimeDelta next =
      CollectSeparateLog() ? kSeparateLogPollBusy : kSeparateLogPollIdle;
  base::SequencedTaskRunner::GetCurrentDefault()->PostDelayedTask(
      FROM_HERE,
      base::BindOnce(&MetricsService::PrepareProviderMetricsTask,
                     weak_factory_.GetWeakPtr()),
      next);
}

bool MetricsService::CollectSeparateLog() {
  // One separate log at a time; true keeps the poll at the short interval until the provider
  // answers.
  if (separate_log_loader_) return true;
  for (const auto& provider : providers_.providers()) {
    if (!provider->HasSeparateData()) continue;
    // Stored before the provider is called, because OnSeparateLogFilled takes the loader from this
    // member.
    separate_log_loader_ =
        std::make_unique<SeparateLogLoader>(MakeLog(LogKind::kIndependent));
    provider->FillSeparateLog(
        base::BindOnce(&MetricsService::OnSeparateLogFilled,
                       weak_factory_.GetWeakPtr()),
        separate_log_loader_->log->mutable_proto(),
        &separate_log_loader_->snapshots);
    return true;
  }
  return false;
}

void MetricsService::OnSeparateLogFilled(bool success) {
  // Emptying the member first lets the next poll begin another log, even when this one failed and
  // is discarded.
  std::unique_ptr<SeparateLogLoader> loader = std::move(separate_log_loader_);
  if (!success || !loader) return;
  log_manager_.PauseCurrentLog();
  log_manager_.BeginLog(std::move(loader->log));
  log_manager_.FinishCurrentLog(log_store());
  log_manager_.ResumePausedLog();
}

// Each path ends in RotationDone, here or in OnFinalDataCollected; the timer does not fire again
// while a rotation is pending.
void MetricsService::OnRotationDue() {
  if (idle_ || recording_mode_ != RecordingMode::kActive ||
      (!log_sender_.reporting_active() && phase_ >= ServicePhase::kSending)) {
    // Stopped first, so that RotationDone does not arm another interval. SetIdle(false) or a new
    // start gets it going again.
    rotation_timer_->Stop();
    rotation_timer_->RotationDone();
    return;
  }
  // The first rotation after start-up always closes the first log.
  if (phase_ != ServicePhase::kStartupDone && log_store()->has_unsent_logs()) {
    // Send what waits first; the current log stays open.
    log_sender_.Start();
    rotation_timer_->RotationDone();
    return;
  }
  client_->CollectFinalData(base::BindOnce(
      &MetricsService::OnFinalDataCollected, weak_factory_.GetWeakPtr()));
}

void MetricsService::OnFinalDataCollected() {
  // Set before SavePendingLogs, which does nothing in earlier phases; the first log would
  // otherwise not be closed before OpenNewLog begins another.
  phase_ = ServicePhase::kSending;
  // Checked again because recording may have stopped while the client was collecting.
  if (recording_mode_ != RecordingMode::kActive) {
    rotation_timer_->Stop();
    rotation_timer_->RotationDone();
    return;
  }
  SavePendingLogs();
  OpenNewLog();
  log_sender_.Start();
  rotation_timer_->RotationDone();
  idle_ = true;
}

void MetricsService::SavePendingLogs() {
  if (phase_ < ServicePhase::kSending) return;
  FinishCurrentLog();
  log_store()->TrimAndPersistUnsentLogs();
}

// Closes the log in a fixed order: profile and session data, this process's histograms, the event
// cap, then peer deltas, whose room depends on what is already there.
void MetricsService::FinishCurrentLog() {
  UsageLog* log = log_manager_.current_log();
  if (!log) return;
  RecordProfile(log, /*complete=*/true);
  base::TimeDelta incremental, total;
  MeasureUptimes(&incremental, &total);
  log->RecordSessionData(&providers_, incremental, total);
  snapshot_manager_.PrepareDeltas(
      base::StatisticsRecorder::GetHistograms(),
      base::HistogramBase::kUmaTargetedHistogramFlag,
      base::HistogramBase::kPeerSourceFlag);
  providers_.AddHistograms(&snapshot_manager_);
  log->CapEvents();
  // Other processes' histograms last, in the room the rest leaves.
  peer_deltas_.AddTo(log, base::StatisticsRecorder::GetHistograms(),
                     client_->RoomForOtherProcesses());
  log_manager_.FinishCurrentLog(log_store());
}

void MetricsService::RecordProfile(UsageLog* log, bool complete) {
  const metrics::SystemProfileProto& profile = log->RecordProfile(&providers_);
  const std::string serialized =
      SavedProfileStore(local_state_).SaveProfile(profile);
  PublishProfile(serialized, complete);
  client_->OnProfileUpdated(serialized);
}

// Incremental time runs from the previous call, total time from the first. Calls at 0, 60 and 100
// seconds give 0 and 0, 60 and 60, then 40 and 100. An extra call would take time away from the
// next log's increment.
void MetricsService::MeasureUptimes(base::TimeDelta* incremental,
                                    base::TimeDelta* total) {
  const base::TimeTicks now = base::TimeTicks::Now();
  if (uptime_origin_.is_null()) uptime_origin_ = uptime_mark_ = now;
  *incremental = now - uptime_mark_;
  *total = now - uptime_origin_;
  uptime_mark_ = now;
}

std::unique_ptr<UsageLog> MetricsService::MakeLog(LogKind kind) {
  return std::make_unique<UsageLog>(client_state_->client_id(), session_id_,
                                    kind, client_);
}

void MetricsService::OnAction(const std::string& action, base::TimeTicks time) {
  if (UsageLog* log = log_manager_.current_log()) {
    log->AddUserAction(action, time);
  }
  // Runs even without a log, so activity after an idle spell restarts rotation.
  SetIdle(false);
}

}  // namespace ondrel
