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
#include <optional>
#include <string>

#include "base/functional/callback.h"
#include "base/log_rate_limiter.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "components/metrics/gzip_size_meter.h"
#include "components/metrics/metrics_service_client.h"
#include "components/prefs/pref_member.h"
#include "metrics/device_log_info.h"
#include "metrics/event_source.h"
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
  // Events come from the daemon itself (its components' loggers, the
  // heartbeat, the flush and consent markers) or from other processes
  // (through the receiver and the shared sample file; EventSource). The
  // pending log takes at most kMaxPendingEvents events. Other processes'
  // events take at most kMaxPeerEvents of them, so the daemon's own always
  // have 1,000 left; they also take at most kMaxPendingBytes serialised
  // in memory (room for 5,000 events of about 200 bytes; the receiver
  // bounds each one) and kMaxPeerStoredBytes once the log is compressed
  // as it is stored, which leaves the rest of a stored log's limit
  // (102,400 bytes) to the daemon's own part: its profile, histograms,
  // counts and events (less when the store leaves less: SetPeerStoredRoom).
  // The processes of each other user (EventSource) take at most a
  // kPeerShares-th of the other processes' room, so that none can take it
  // all: at most kMaxEventsPerPeer events and kMaxBytesPerPeer bytes, their
  // events as they stand in the log serialised (deflate never stores data
  // larger than that but for a few bytes, so this bounds what they take
  // stored too).
  //
  // The first event refused for a log is replaced by one marker event;
  // then the log takes no more of what filled it (other processes' room,
  // one user's share, or the count) until the provider takes it.
  static constexpr int kMaxPendingEvents = 5000;
  static constexpr int kMaxPeerEvents = 4000;
  static constexpr size_t kMaxPendingBytes = 1024 * 1024;
  static constexpr size_t kMaxPeerStoredBytes =
      StorageLimits{}.max_ongoing_log_size * 5 / 8;
  static constexpr int kPeerShares = 4;
  static constexpr int kMaxEventsPerPeer = kMaxPeerEvents / kPeerShares;
  static constexpr size_t kMaxBytesPerPeer = kMaxPeerStoredBytes / kPeerShares;
  // A second immediate upload of a name while the first is in flight is
  // dropped with a WARNING, at most one line per this interval.
  static constexpr base::TimeDelta kBusyLogInterval =
      base::TimeDelta::FromSeconds(10);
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
  // Code of this process calling the recorder directly: the daemon's own.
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
  void RecordHistogramTime(const std::string& name, int32_t sample,
                           int32_t min, int32_t max, int32_t buckets,
                           EventSource source) override;
  void RecordHistogramCount(const std::string& name, int32_t sample,
                            int32_t min, int32_t max, int32_t buckets,
                            EventSource source) override;
  void RecordHistogramCountRepeated(const std::string& name, int32_t sample,
                                    int32_t min, int32_t max, int32_t buckets,
                                    int32_t count,
                                    EventSource source) override;
  void RecordHistogramEnum(const std::string& name, int32_t sample,
                           int32_t boundary, EventSource source) override;
  void RecordHistogramSparse(const std::string& name, int32_t sample,
                             EventSource source) override;
  // Follows the consent, uploads the start-up ping and starts the tick.
  void Start() override;
  void Stop() override;
  // A plain action name, or a JSON event text.
  void RecordAction(const std::string& name, EventSource source) override;
  void RecordActionWithValue(const std::string& name, int64_t value,
                             EventSource source) override;
  void RecordQuilloEventProto(std::unique_ptr<QuilloEventProto> event,
                              EventSource source) override;
  std::unique_ptr<::metrics::QuilloLogsProto> TakeQuilloLogs() override;
  void UploadUsageReportPing() override;

  // The stored bytes a log may give other processes' events, read as each
  // log starts, when less than kMaxPeerStoredBytes: the local store's room
  // for them (DockStorageManager::RoomForOtherProcesses), so that while
  // the tablet is away their events stop before the daemon's own logs are
  // evicted. Each user's share is a kPeerShares-th of it.
  void SetPeerStoredRoom(base::RepeatingCallback<uint64_t()> room);

  // The histograms other processes may create; the sample-file collector
  // shares them.
  const base::scoped_refptr<PeerHistograms>& peer_histograms() const {
    return peer_histograms_;
  }
  // For tasks that other sequences post to the recorder's own.
  base::WeakPtr<MetricsRecorderImpl> GetWeakPtr() { return weak_this_; }

 private:
  // What the processes of one other user have in the pending log.
  struct PeerAccount {
    int events = 0;
    size_t bytes = 0;
    // Its share is taken: it gets no more until the log is taken.
    bool full = false;
  };
  // Why other processes' events no longer go in.
  enum class PeersFull { kNo, kByCount, kBySize };

  bool OnHomeSequence() const;
  // Reads the room other processes' events have in the log that starts.
  void StartPeerRoom();
  bool HasConsent() const;
  // On the home sequence; from another one it is posted there.
  void Append(std::unique_ptr<QuilloEventProto> event, EventSource source);
  // Whether the event went into the pending log.
  bool AppendEvent(std::unique_ptr<QuilloEventProto> event, EventSource source);
  std::unique_ptr<QuilloEventProto> ActionWithValue(const std::string& name,
                                                    int64_t value);
  // Whether the pending log has room for |event| of |source|, which is
  // then counted in; if not, the drop is counted (and logged at a rate).
  bool TakeRoom(const QuilloEventProto& event, EventSource source);
  // Whether an action text of |source| is refused before it is read (it
  // may hold many events): another source whose share or room is taken for
  // this log. The drop is counted as one.
  bool RefusedBeforeReading(EventSource source);
  // The room of another process's event; false when it is refused.
  bool TakePeerRoom(const QuilloEventProto& event, EventSource source);
  // The first refusal of a log puts the marker event in the log.
  void MarkLimited();
  void LogPeerDrop(EventSource source, bool share);
  // The consent marker, once per log: a later one updates its time.
  void RecordConsentMarker();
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
  // Events in |pending_| (the marker aside), the daemon's own and other
  // processes'; of the latter their serialised size, their size once
  // stored, what each process has in, and whether (and why) they fill it.
  base::RepeatingCallback<uint64_t()> peer_stored_room_;
  // Of this log: other processes' stored bytes, and one user's.
  size_t peer_stored_limit_ = kMaxPeerStoredBytes;
  size_t peer_share_bytes_ = kMaxBytesPerPeer;
  int own_events_ = 0;
  int peer_events_ = 0;
  size_t pending_bytes_ = 0;
  GzipSizeMeter pending_stored_;
  std::map<int64_t, PeerAccount> peer_accounts_;
  PeersFull peers_full_ = PeersFull::kNo;
  bool limited_ = false;
  // Where the consent marker is in |pending_|, if it holds one.
  std::optional<int> consent_marker_;
  // Drops of this log: other processes' for their room and for a share,
  // and every event's for the count (of which the daemon's own).
  size_t dropped_for_room_ = 0;
  size_t dropped_for_share_ = 0;
  size_t dropped_for_count_ = 0;
  size_t own_dropped_for_count_ = 0;
  // The source of the JSON event RecordAction reads, on the home sequence.
  std::optional<EventSource> reading_from_;
  base::LogRateLimiter busy_log_{kBusyLogInterval};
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
