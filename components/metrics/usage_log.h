// One usage-metrics log under construction: the system profile, histogram
// deltas, user actions and provider data of one period, closed and
// serialised into the log store at the end.

#ifndef COMPONENTS_METRICS_USAGE_LOG_H_
#define COMPONENTS_METRICS_USAGE_LOG_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/time/time.h"
#include "components/metrics/log_kind.h"
#include "protos/metrics/usage_metrics_log.pb.h"

class PrefRegistry;
class PrefService;

namespace base {
class HistogramSamples;
}  // namespace base

namespace ondrel {

class MetricsServiceClient;
class ProviderFanOut;

// A log keeps at most this many user actions (and feature events).
inline constexpr int kMaxEventsPerLog = 5000;

class UsageLog {
 public:
  // Records the log's identity and the client's core profile.
  UsageLog(const std::string& client_id, int session_id, LogKind kind,
           MetricsServiceClient* client);
  UsageLog(const UsageLog&) = delete;
  UsageLog& operator=(const UsageLog&) = delete;
  ~UsageLog();

  // The saved-profile preferences.
  static void RegisterPrefs(PrefRegistry* registry);

  // The build, versions, operating system, hardware basics and switch
  // hashes of this process.
  static void RecordBaseProfile(MetricsServiceClient* client,
                                metrics::SystemProfileProto* profile);

  // One histogram's new samples as a log carries them: its name hash, sum
  // and non-empty buckets with their bounds compacted.
  static metrics::HistogramEventProto HistogramDelta(
      const std::string& name, const base::HistogramSamples& snapshot);
  // Appends |event| (made by HistogramDelta) and counts its samples.
  void AddHistogramEvent(metrics::HistogramEventProto event);
  void AddHistogramDelta(const std::string& name,
                         const base::HistogramSamples& snapshot) {
    AddHistogramEvent(HistogramDelta(name, snapshot));
  }
  void AddUserAction(const std::string& name, base::TimeTicks time);
  // The uptimes, then every provider's current-session data.
  void RecordSessionData(ProviderFanOut* providers,
                         base::TimeDelta incremental_uptime,
                         base::TimeDelta total_uptime);
  // Every provider's previous-session data.
  void RecordStabilityData(ProviderFanOut* providers);
  // Records the environment; a second call rebuilds the profile from
  // scratch (without the client id text).
  const metrics::SystemProfileProto& RecordProfile(ProviderFanOut* providers);
  // Loads the profile the previous run saved; |version| gets its version.
  bool LoadSavedProfile(PrefService* local_state, std::string* version);
  // Cuts user actions and feature events to kMaxEventsPerLog.
  void CapEvents();
  void SealLog() { closed_ = true; }
  void EncodeLog(std::string* encoded) const;

  LogKind kind() const { return kind_; }
  bool closed() const { return closed_; }
  base::TimeTicks created_at() const { return created_at_; }
  int32_t samples_count() const { return samples_count_; }
  const metrics::GlentUserMetricsExtension& proto() const { return proto_; }
  metrics::GlentUserMetricsExtension* mutable_proto() { return &proto_; }

 private:
  const LogKind kind_;
  MetricsServiceClient* const client_;
  const base::TimeTicks created_at_;
  metrics::GlentUserMetricsExtension proto_;
  bool closed_ = false;
  bool has_profile_ = false;
  int32_t samples_count_ = 0;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_USAGE_LOG_H_
