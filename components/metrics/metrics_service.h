// The usage-metrics log service: turns the process's histograms, user
// actions and provider data into a sequence of closed logs, builds the log
// of the previous run after an unclean end, and hands every closed log to
// the log sender. One per process, on the main sequence, owned by the
// client.

#ifndef COMPONENTS_METRICS_METRICS_SERVICE_H_
#define COMPONENTS_METRICS_METRICS_SERVICE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/memory/weak_ptr.h"
#include "base/metrics/histogram_flattener.h"
#include "base/metrics/histogram_snapshot_manager.h"
#include "base/metrics/user_metrics.h"
#include "base/time/time.h"
#include "components/metrics/extra_trial_registry.h"
#include "components/metrics/log_rotation_timer.h"
#include "components/metrics/metrics_log_sender.h"
#include "components/metrics/peer_histogram_deltas.h"
#include "components/metrics/provider_fan_out.h"
#include "components/metrics/usage_log_manager.h"

class PrefRegistry;
class PrefService;

namespace ondrel {

class ClientStateManager;
class MetricsServiceClient;

inline constexpr char kMetricsSessionIdPref[] =
    "user_experience_metrics.session_id";

class MetricsService : public base::HistogramFlattener {
 public:
  // The deltas of histograms other processes add to go into a log last,
  // while its stored size stays within this share of the largest log the
  // store keeps (96,000 of 102,400 bytes): the rest is margin for deflate,
  // which may store the log a little larger than its parts measured in
  // another order. Those that do not fit wait for a later log.
  static constexpr size_t kPeerFilledLogShareNumerator = 15;
  static constexpr size_t kPeerFilledLogShareDenominator = 16;

  enum class RecordingMode { kInactive = 0, kActive = 1, kUnset = 2 };
  // Ordered: the service only moves forward.
  enum class ServicePhase {
    kConstructed = 0,
    kInitialized = 1,
    kStartupScheduled = 2,
    kStartupDone = 3,
    kSending = 4,
  };

  // |client_state|, |client| and |local_state| outlive the service.
  MetricsService(ClientStateManager* client_state, MetricsServiceClient* client,
                 PrefService* local_state);
  MetricsService(const MetricsService&) = delete;
  MetricsService& operator=(const MetricsService&) = delete;
  ~MetricsService() override;

  static void RegisterPrefs(PrefRegistry* registry);

  // Before InitializeRecording; providers are called in registration order.
  void AddProvider(std::unique_ptr<MetricsProvider> provider);
  // Once, after construction: loads the unsent logs, begins the session
  // (building the previous run's log when needed) and creates the rotation
  // scheduler.
  void InitializeRecording();

  void Start();
  void Stop();
  // Activity wakes the schedulers; the service goes idle after each
  // rotation.
  void SetIdle(bool idle);
  // Clean-exit beacon true, session end completed: an orderly shutdown.
  void MarkCleanShutdown();
  // Clean-exit beacon false: running.
  void MarkRunning();

  // Hands the serialised profile to the process-wide persistent profile
  // record.
  virtual void PublishProfile(const std::string& serialized_profile,
                              bool complete);

  bool recording_active() const {
    return recording_mode_ == RecordingMode::kActive;
  }
  bool reporting_active() const { return log_sender_.reporting_active(); }
  ServicePhase phase() const { return phase_; }
  int32_t session_id() const { return session_id_; }
  PendingLogStore* log_store() { return log_sender_.log_store(); }
  UsageLog* current_log() { return log_manager_.current_log(); }
  LogRotationTimer* rotation_timer_for_testing() {
    return rotation_timer_.get();
  }

 private:
  // base::HistogramFlattener: deltas go into the current log.
  void RecordDelta(const base::HistogramBase& histogram,
                   const base::HistogramSamples& snapshot) override;

  void BeginSession();
  bool BuildStabilityLog();
  void StartRecording();
  void StopRecording();
  void StartReporting();
  void StartTimersIfAllowed();
  void OpenNewLog();
  void RunStartupTask();
  void OnStartupTaskDone();
  void PrepareProviderMetricsTask();
  bool CollectSeparateLog();
  void OnSeparateLogFilled(bool success);
  void OnRotationDue();
  void OnFinalDataCollected();
  void SavePendingLogs();
  void FinishCurrentLog();
  void RecordProfile(UsageLog* log, bool complete);
  void MeasureUptimes(base::TimeDelta* incremental, base::TimeDelta* total);
  std::unique_ptr<UsageLog> MakeLog(LogKind kind);
  void OnAction(const std::string& action, base::TimeTicks time);
  // The start-up delay: none for a client that starts fast.
  base::TimeDelta StartupDelay();

  // A log a provider fills on its own, with a snapshot manager writing
  // into it.
  struct SeparateLogLoader;

  MetricsLogSender log_sender_;
  UsageLogManager log_manager_;
  base::HistogramSnapshotManager snapshot_manager_;
  PeerHistogramDeltas peer_deltas_;
  ClientStateManager* const client_state_;
  MetricsServiceClient* const client_;
  ProviderFanOut providers_;
  PrefService* const local_state_;
  base::ActionCallback action_callback_;
  bool action_callback_added_ = false;
  RecordingMode recording_mode_ = RecordingMode::kUnset;
  const bool test_mode_ = false;
  ServicePhase phase_ = ServicePhase::kConstructed;
  bool idle_ = false;
  int32_t session_id_ = -1;
  std::unique_ptr<LogRotationTimer> rotation_timer_;
  base::TimeTicks uptime_origin_;
  base::TimeTicks uptime_mark_;
  std::unique_ptr<ExtraTrialRegistry> trial_registry_;
  std::unique_ptr<SeparateLogLoader> separate_log_loader_;
  base::WeakPtrFactory<MetricsService> weak_factory_{this};
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_METRICS_SERVICE_H_
