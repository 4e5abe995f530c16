// MetricsRecorderImpl: the dock's service-side recorder. The metrics
// receiver hands it everything the process's loggers send: histogram
// samples go into the process's histogram store (the metrics service
// snapshots them into each usage log), actions and device events are
// queued in the pending device log (the device metrics provider takes it
// into each log), and a few consent-related events are uploaded at once,
// each in a log of its own.
//
// Device events are queued only while the user's consent holds: a build
// without a release channel always records, a release build follows the
// preference "opt-in.stats". Histograms are recorded regardless.
//
// Lives on the main sequence; RecordQuilloEvent (and RecordAction, which
// ends in it) may be called from any sequence.

#ifndef METRICS_METRICS_RECORDER_IMPL_H_
#define METRICS_METRICS_RECORDER_IMPL_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "components/metrics/gzip_size_meter.h"
#include "components/metrics/metrics_service_client.h"
#include "components/prefs/pref_member.h"
#include "metrics/device_log_info.h"
#include "metrics/peer_histograms.h"
#include "metrics/service_metrics_recorder.h"

class PrefService;

namespace ondrel {

class IotMetricsServiceClient;
class LogUploader;
class OfflineMetricsDelegate;
class QuilloSysInfo;
class SystemProperties;

class MetricsRecorderImpl : public ServiceMetricsRecorder {
 public:
  // Events come from other processes (through the receiver and the shared
  // sample file) or from the daemon itself (the heartbeat, the flush and
  // consent markers). Other processes' events fill the pending log until
  // it is full: then it takes one marker event and drops their events until
  // the provider takes it. It is full at this many events, or when the next
  // event would take its serialised events past kMaxPendingBytes in memory
  // (room for 5,000 events of about 200 bytes; the receiver bounds each
  // one) or past kMaxPeerStoredBytes once the log is compressed as it is
  // stored. That leaves the rest of a stored log's limit (102,400 bytes)
  // to the daemon's own part: its profile, histograms, counts and events,
  // which are never refused for the room other processes took.
  static constexpr int kMaxPendingEvents = 5000;
  static constexpr size_t kMaxPendingBytes = 1024 * 1024;
  static constexpr size_t kMaxPeerStoredBytes =
      StorageLimits{}.max_ongoing_log_size * 5 / 8;
  // Every period gets at least one device event, so that the metrics
  // service never counts it as idle.
  static constexpr base::TimeDelta kTickPeriod =
      base::TimeDelta::FromSeconds(300);
  // An immediate upload that fails is retried after these delays, doubling.
  static constexpr base::TimeDelta kFirstRetryDelay =
      base::TimeDelta::FromSeconds(32);
  static constexpr base::TimeDelta kLastRetryDelay =
      base::TimeDelta::FromSeconds(256);

  static constexpr char kLimitedEvent[] = "Quillo.UsageReport.Limited";
  static constexpr char kFlushEvent[] = "Quillo.EnablePendingMetricsFlush";
  static constexpr char kEnabledEvent[] = "Quillo.UsageReport.Enabled";
  static constexpr char kDisabledEvent[] = "Quillo.UsageReport.Disabled";
  static constexpr char kPingEventPrefix[] = "Quillo.UsageReport.Ping.";

  // None is owned; all outlive the recorder. Does not become the
  // process-wide recorder. Reads the factory hardware facts once, for the
  // device info of every immediate event's log.
  MetricsRecorderImpl(QuilloSysInfo* sys_info, SystemProperties* properties,
                      OfflineMetricsDelegate* delegate, PrefService* prefs,
                      IotMetricsServiceClient* client);
  MetricsRecorderImpl(const MetricsRecorderImpl&) = delete;
  MetricsRecorderImpl& operator=(const MetricsRecorderImpl&) = delete;
  ~MetricsRecorderImpl() override;

  // MetricsRecorder:
  std::unique_ptr<EventBuilder> CreateEventBuilder(
      const std::string& name) override;
  void RecordQuilloEvent(std::unique_ptr<EventBuilder> builder) override;
  void RecordHistogramTime(const std::string& name, int32_t sample,
                           int32_t min, int32_t max,
                           int32_t buckets) override;
  void RecordHistogramCount(const std::string& name, int32_t sample,
                            int32_t min, int32_t max,
                            int32_t buckets) override;
  void RecordHistogramCountRepeated(const std::string& name, int32_t sample,
                                    int32_t min, int32_t max, int32_t buckets,
                                    int32_t count) override;
  void RecordHistogramEnum(const std::string& name, int32_t sample,
                           int32_t boundary) override;
  void RecordHistogramSparse(const std::string& name,
                             int32_t sample) override;

  // ServiceMetricsRecorder:
  // Follows the consent, uploads the start-up ping and starts the tick.
  void Start() override;
  void Stop() override;
  // A plain action name, or a JSON event text.
  void RecordAction(const std::string& name) override;
  void RecordActionWithValue(const std::string& name, int64_t value) override;
  void RecordOwnActionWithValue(const std::string& name,
                                int64_t value) override;
  void RecordQuilloEventProto(
      std::unique_ptr<QuilloEventProto> event) override;
  std::unique_ptr<::metrics::QuilloLogsProto> TakeQuilloLogs() override;
  void UploadUsageReportPing() override;

  // The histograms other processes may create; the sample-file collector
  // shares them.
  const base::scoped_refptr<PeerHistograms>& peer_histograms() const {
    return peer_histograms_;
  }
  // For tasks that other sequences post to the recorder's own.
  base::WeakPtr<MetricsRecorderImpl> GetWeakPtr() { return weak_this_; }

 private:
  // Who an event comes from: only other processes' events are bounded.
  enum class Origin { kPeer, kOwn };
  // Why the pending log takes no more events of other processes.
  enum class Full { kNo, kByCount, kBySize };

  bool OnHomeSequence() const;
  bool HasConsent() const;
  // On the home sequence; from another one it is posted there.
  void Append(std::unique_ptr<QuilloEventProto> event, Origin origin);
  void AppendEvent(std::unique_ptr<QuilloEventProto> event, Origin origin);
  std::unique_ptr<QuilloEventProto> ActionWithValue(const std::string& name,
                                                    int64_t value);
  // Whether the pending log has room for |event| of another process; the
  // first that finds none puts the marker of a full log in its place.
  bool HasRoomForPeerEvent(const QuilloEventProto& event);
  // Counts |event| into the pending log's sizes when it fits them.
  bool TakeRoomForPeerEvent(const QuilloEventProto& event);
  void OnTick();
  void OnConsentChanged();
  std::string PingEventName() const;
  void UploadImmediateEvent(const std::string& name, base::TimeDelta delay);
  // The log of one immediate event, serialised.
  std::string BuildImmediateLog(const std::string& name);
  void OnImmediateUploadComplete(const std::string& name,
                                 base::TimeDelta delay, int response_code,
                                 int error_code, bool was_https);

  QuilloSysInfo* const sys_info_;
  SystemProperties* const properties_;
  OfflineMetricsDelegate* const delegate_;
  PrefService* const prefs_;
  IotMetricsServiceClient* const client_;
  const base::scoped_refptr<base::SequencedTaskRunner> home_;
  // As the device metrics provider reads them, at construction.
  const HardwareInfo hardware_;
  std::unique_ptr<::metrics::QuilloLogsProto> pending_;
  // Other processes' events in |pending_|: their serialised size, their
  // size once stored, whether (and why) they fill it, and how many more
  // were dropped for its size.
  size_t pending_bytes_ = 0;
  GzipSizeMeter pending_stored_;
  Full pending_full_ = Full::kNo;
  size_t dropped_for_size_ = 0;
  bool started_ = false;
  int32_t events_since_tick_ = 0;
  std::map<std::string, std::unique_ptr<LogUploader>> uploads_;
  std::unique_ptr<BooleanPrefMember> consent_;
  base::RepeatingTimer tick_timer_;
  const base::scoped_refptr<PeerHistograms> peer_histograms_;
  // Handed to tasks posted from other sequences.
  base::WeakPtr<MetricsRecorderImpl> weak_this_;
  base::WeakPtrFactory<MetricsRecorderImpl> weak_factory_{this};
};

}  // namespace ondrel

#endif  // METRICS_METRICS_RECORDER_IMPL_H_
