/*
 * Takes device events and histogram samples from this process and others, and uploads a few
 * consent-related events itself. Device events pass from Append to AppendEvent on the home
 * sequence, where consent and then TakeRoom decide whether they join the pending log;
 * TakeQuilloLogs hands that log over and resets its counters for the next. Histogram samples skip
 * this path and go straight to the histogram store. Immediate events are built into separate logs
 * and retried with growing delays, leaving the pending log untouched. Start has to run first:
 * until then, events and immediate uploads are refused.
 */
#include "metrics/metrics_recorder_impl.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "base/build_time.h"
#include "base/check.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/metrics/histogram_base.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "components/metrics/compression_utils.h"
#include "components/metrics/iot_metrics_service_client.h"
#include "components/metrics/log_uploader.h"
#include "components/metrics/offline_metrics_delegate.h"
#include "components/prefs/pref_service.h"
#include "crypto/sha1.h"
#include "iot_services/metrics/json_event_reader.h"
#include "metrics/device_log_info.h"
#include "metrics/metrics_pref_names.h"
#include "protos/metrics/log_entries.pb.h"
#include "protos/metrics/usage_metrics_log.pb.h"
#include "service_base/metrics_hashes.h"
#include "service_base/system_properties.h"
#include "shlib/sys_info/quillo_sys_info.h"

namespace ondrel {
namespace {

constexpr int kServiceKind = 0;
// The first event of other processes dropped for a log (for their room,
// or for one's share) is logged, then one in this many.
constexpr size_t kDropLogInterval = 1000;

// The two special sources are matched first, so user() is read just for sources that stand for a
// user. The daemon's own source does not get here, as LogPeerDrop is called for other processes'
// events.
std::string Describe(EventSource source) {
  if (source == EventSource::SampleFile()) return "the shared sample file";
  if (source == EventSource::UnknownProcess())
    return "a process that cannot be told";
  return "the processes of user " + base::NumberToString(source.user());
}

// The log service's answers for a log the server took, and for one it
// will never take.
bool IsFinalResponse(int response_code) {
  return response_code == 200 || response_code == 400;
}

}  // namespace

// The sequence that constructs the recorder becomes its home sequence, so a default task runner
// must already be set there.
MetricsRecorderImpl::MetricsRecorderImpl(QuilloSysInfo* sys_info,
                                         SystemProperties* properties,
                                         OfflineMetricsDelegate* delegate,
                                         PrefService* prefs,
                                         IotMetricsServiceClient* client)
    : sys_info_(sys_info),
      properties_(properties),
      delegate_(delegate),
      prefs_(prefs),
      client_(client),
      home_(base::SequencedTaskRunner::GetCurrentDefault()),
      hardware_(ReadHardwareInfo(properties, GetHardwareInfoFilePath())),
      pending_(std::make_unique<::metrics::QuilloLogsProto>()),
      peer_histograms_(base::MakeRefCounted<PeerHistograms>()) {
  // Made once here so that other sequences copy this pointer and need not touch the factory.
  weak_this_ = weak_factory_.GetWeakPtr();
}

MetricsRecorderImpl::~MetricsRecorderImpl() {
  // From here on, posted tasks, delayed retries and upload callbacks that still hold a weak
  // pointer do nothing. The tick is bound to the raw object, so its timer has to be stopped as
  // well.
  weak_factory_.InvalidateWeakPtrs();
  tick_timer_.Stop();
}

void MetricsRecorderImpl::SetPeerStoredRoom(
    base::RepeatingCallback<uint64_t()> room) {
  peer_stored_room_ = std::move(room);
  StartPeerRoom();
}

// Derives this log's limits for other processes. With the 102,400-byte log limit, the ceiling is
// 64,000 bytes and a share 16,000; if the callback reports 20,000, the limit is 20,000 and a share
// 5,000.
void MetricsRecorderImpl::StartPeerRoom() {
  peer_stored_limit_ = kMaxPeerStoredBytes;
  if (peer_stored_room_) {
    // The minimum is taken in 64 bits, so the result fits size_t even where that is narrower than
    // the callback's value.
    peer_stored_limit_ = static_cast<size_t>(
        std::min<uint64_t>(peer_stored_limit_, peer_stored_room_.Run()));
  }
  peer_share_bytes_ = peer_stored_limit_ / kPeerShares;
  // A room of 0 to 3 bytes divides to a share of zero. Other processes are then shut out from the
  // start of the log, and their drops are reported as drops for size.
  if (peer_share_bytes_ == 0) peers_full_ = PeersFull::kBySize;
}

bool MetricsRecorderImpl::OnHomeSequence() const {
  return home_->RunsTasksInCurrentSequence();
}

std::unique_ptr<EventBuilder> MetricsRecorderImpl::CreateEventBuilder(
    const std::string& name) {
  return CreateIotEventBuilder(name);
}

void MetricsRecorderImpl::RecordQuilloEvent(
    std::unique_ptr<EventBuilder> builder) {
  if (!builder) return;
  // Only the JSON reader of RecordAction calls this on behalf of another.
  const EventSource source =
      OnHomeSequence() && reading_from_ ? *reading_from_ : EventSource::Own();
  Append(builder->Release(), source);
}

// On the home sequence the event is handled before this returns; from elsewhere it is handled
// later, and is dropped if the recorder is gone by then.
void MetricsRecorderImpl::Append(std::unique_ptr<QuilloEventProto> event,
                                 EventSource source) {
  if (!OnHomeSequence()) {
    // A lambda is bound because AppendEvent returns a value, and a method bound directly to a weak
    // pointer must return void.
    home_->PostTask(
        FROM_HERE,
        base::BindOnce(
            [](base::WeakPtr<MetricsRecorderImpl> recorder,
               std::unique_ptr<QuilloEventProto> event, EventSource source) {
              if (recorder) recorder->AppendEvent(std::move(event), source);
            },
            weak_this_, std::move(event), source));
    return;
  }
  AppendEvent(std::move(event), source);
}

void MetricsRecorderImpl::RecordQuilloEventProto(
    std::unique_ptr<QuilloEventProto> event, EventSource source) {
  Append(std::move(event), source);
}

// The text is first tried as a JSON event. Whatever the reader does not record, including text
// with a value that is too large, ends up as one event whose name is the whole text.
void MetricsRecorderImpl::RecordAction(const std::string& name,
                                       EventSource source) {
  if (!OnHomeSequence()) {
    // The JSON reader records through RecordQuilloEvent, which learns the
    // source only on the home sequence.
    home_->PostTask(FROM_HERE,
                    base::BindOnce(&MetricsRecorderImpl::RecordAction,
                                   weak_this_, name, source));
    return;
  }
  VLOG(1) << "Record action " << name;
  // A text can make hundreds of events: refused at once when its sender
  // has no room left, before it is read.
  if (RefusedBeforeReading(source)) return;
  // Every number counts here, however large; values saturate.
  reading_from_ = source;
  const JsonEventResult result =
      ReadJsonEvent(name, JsonEventRules{.integer_members_count = true}, this);
  reading_from_.reset();
  switch (result) {
    case JsonEventResult::kRecorded:
      // The reader has already recorded its events through RecordQuilloEvent; going on would add
      // the text as a further event.
      return;
    case JsonEventResult::kNotJson:
      VLOG(3) << "This is not a JSON format event: " << name;
      break;
    case JsonEventResult::kNotDictionary:
      VLOG(3) << "This is not a dictionary JSON format event: " << name;
      break;
    case JsonEventResult::kMissingName:
      VLOG(3) << "Missing field:" << "name";
      break;
    case JsonEventResult::kValueTooLarge:
      break;
  }
  Append(CreateEventBuilder(name)->Release(), source);
}

// The event is built on the calling sequence, which is possible because building uses no state of
// the recorder; Append then changes sequence if needed.
void MetricsRecorderImpl::RecordActionWithValue(const std::string& name,
                                                int64_t value,
                                                EventSource source) {
  Append(ActionWithValue(name, value), source);
}

std::unique_ptr<QuilloEventProto> MetricsRecorderImpl::ActionWithValue(
    const std::string& name, int64_t value) {
  // The cast matches the unsigned format, so a negative value shows its two's complement: -1 is
  // logged as ffffffffffffffff.
  VLOG(1) << "Record action " << name << " with value " << value << " : hex "
          << base::StringPrintf("%" PRIx64, static_cast<uint64_t>(value));
  std::unique_ptr<EventBuilder> builder = CreateEventBuilder(name);
  builder->SetValue(value);
  return builder->Release();
}

// The overloads without a source count the sample as the daemon's own and forward to those with
// one.
void MetricsRecorderImpl::RecordHistogramTime(const std::string& name,
                                              int32_t sample, int32_t min,
                                              int32_t max, int32_t buckets) {
  RecordHistogramTime(name, sample, min, max, buckets, EventSource::Own());
}

void MetricsRecorderImpl::RecordHistogramCount(const std::string& name,
                                               int32_t sample, int32_t min,
                                               int32_t max, int32_t buckets) {
  RecordHistogramCount(name, sample, min, max, buckets, EventSource::Own());
}

void MetricsRecorderImpl::RecordHistogramCountRepeated(
    const std::string& name, int32_t sample, int32_t min, int32_t max,
    int32_t buckets, int32_t count) {
  RecordHistogramCountRepeated(name, sample, min, max, buckets, count,
                               EventSource::Own());
}

void MetricsRecorderImpl::RecordHistogramEnum(const std::string& name,
                                              int32_t sample,
                                              int32_t boundary) {
  RecordHistogramEnum(name, sample, boundary, EventSource::Own());
}

void MetricsRecorderImpl::RecordHistogramSparse(const std::string& name,
                                                int32_t sample) {
  RecordHistogramSparse(name, sample, EventSource::Own());
}

// The sample is in milliseconds. Like the other histogram methods, this one neither changes
// sequence nor looks at started_ or the consent.
void MetricsRecorderImpl::RecordHistogramTime(const std::string& name,
                                              int32_t sample, int32_t min,
                                              int32_t max, int32_t buckets,
                                              EventSource source) {
  peer_histograms_->Exponential(name, min, max, buckets, source)
      ->AddTime(base::TimeDelta::FromMilliseconds(sample));
}

void MetricsRecorderImpl::RecordHistogramCount(const std::string& name,
                                               int32_t sample, int32_t min,
                                               int32_t max, int32_t buckets,
                                               EventSource source) {
  peer_histograms_->Exponential(name, min, max, buckets, source)->Add(sample);
}

void MetricsRecorderImpl::RecordHistogramCountRepeated(
    const std::string& name, int32_t sample, int32_t min, int32_t max,
    int32_t buckets, int32_t count, EventSource source) {
  // Adds the same sample value count times in a single call.
  peer_histograms_->Exponential(name, min, max, buckets, source)
      ->AddCount(sample, count);
}

void MetricsRecorderImpl::RecordHistogramEnum(const std::string& name,
                                              int32_t sample, int32_t boundary,
                                              EventSource source) {
  peer_histograms_->Enumeration(name, boundary, source)->Add(sample);
}

void MetricsRecorderImpl::RecordHistogramSparse(const std::string& name,
                                                int32_t sample,
                                                EventSource source) {
  peer_histograms_->AddSparse(name, sample, source);
}

std::unique_ptr<::metrics::QuilloLogsProto>
MetricsRecorderImpl::TakeQuilloLogs() {
  // Runs before anything is reset, so an event recorded during this call still joins the log being
  // taken and is counted against its limits.
  NotifyPreTakeLogs();
  // Drops for the count are reported once, here, whereas drops for other processes' room or share
  // are logged as they happen.
  if (dropped_for_count_ > 0) {
    LOG(ERROR) << "A usage log holds at most " << kMaxPendingEvents
               << " device events: " << dropped_for_count_
               << " more were dropped from this one (" << own_dropped_for_count_
               << " of the daemon's own)";
  }
  own_events_ = 0;
  peer_events_ = 0;
  pending_bytes_ = 0;
  pending_stored_.Reset();
  peer_accounts_.clear();
  // Cleared before StartPeerRoom, which may set it again when the new log has no room for other
  // processes; the reverse order would lose that.
  peers_full_ = PeersFull::kNo;
  StartPeerRoom();
  limited_ = false;
  // The index points into the log being handed over and would be wrong for the empty one that
  // replaces it.
  consent_marker_.reset();
  dropped_for_room_ = 0;
  dropped_for_share_ = 0;
  dropped_for_count_ = 0;
  own_dropped_for_count_ = 0;
  // A fresh log takes the old one's place in the same step, so pending_ is not left null.
  return std::exchange(pending_,
                       std::make_unique<::metrics::QuilloLogsProto>());
}

// A decision of the delegate outranks the user's preference. Without one, the answer is no until
// Start has created consent_.
bool MetricsRecorderImpl::HasConsent() const {
  if (delegate_->HasReportingDecision())
    return delegate_->IsReportingForced();
  return consent_ && consent_->GetValue();
}

bool MetricsRecorderImpl::AppendEvent(std::unique_ptr<QuilloEventProto> event,
                                      EventSource source) {
  if (!event) return false;
  if (!started_) {
    LOG(ERROR) << "Cannot record metrics event after MetricsRecorder stopped.";
    return false;
  }
  // Counted before the consent and room checks, so a refused event also marks the period as active
  // and OnTick adds no flush event for it.
  ++events_since_tick_;
  if (!HasConsent()) return false;
  // TakeRoom has already counted the event in when it returns true, so the event must be added
  // right after it.
  if (!TakeRoom(*event, source)) return false;
  *pending_->add_events() = std::move(*event);
  client_->OnEventRecorded();
  return true;
}

bool MetricsRecorderImpl::RefusedBeforeReading(EventSource source) {
  // The daemon's own texts are always read. Without a start or consent the text is read too, and
  // AppendEvent then refuses its events.
  if (source.is_own() || !started_ || !HasConsent()) return false;
  auto account = peer_accounts_.find(source.peer_key());
  const bool share_taken =
      account != peer_accounts_.end() && account->second.full;
  const bool room_taken = own_events_ + peer_events_ >= kMaxPendingEvents ||
                          peers_full_ != PeersFull::kNo;
  // When both the share and the common room are taken, the drop counts against the room, the same
  // precedence as in TakePeerRoom.
  if (!share_taken && !room_taken) return false;
  ++events_since_tick_;
  if (own_events_ + peer_events_ >= kMaxPendingEvents) {
    ++dropped_for_count_;
  } else {
    LogPeerDrop(source, /*share=*/!room_taken);
  }
  return true;
}

// The total count binds everyone; the byte limits and shares bind other processes alone. With
// 4,000 of their events in, the daemon can still add 1,000; with 3,000 of its own in, others get
// at most 2,000.
bool MetricsRecorderImpl::TakeRoom(const QuilloEventProto& event,
                                   EventSource source) {
  if (own_events_ + peer_events_ >= kMaxPendingEvents) {
    MarkLimited();
    ++dropped_for_count_;
    if (source.is_own()) ++own_dropped_for_count_;
    return false;
  }
  if (source.is_own()) {
    ++own_events_;
    return true;
  }
  if (!TakePeerRoom(event, source)) return false;
  ++peer_events_;
  return true;
}

// Checks run from the common room to the user's share and then to sizes, and the counters change
// only once all have passed. Refusals for a full room or share are remembered, so later events are
// turned away before the cost of serialising them.
bool MetricsRecorderImpl::TakePeerRoom(const QuilloEventProto& event,
                                       EventSource source) {
  auto account = peer_accounts_.find(source.peer_key());
  // Set only while no reason is recorded, so the first reason stays and LogPeerDrop reports that
  // one.
  if (peers_full_ == PeersFull::kNo && peer_events_ >= kMaxPeerEvents)
    peers_full_ = PeersFull::kByCount;
  if (peers_full_ != PeersFull::kNo) {
    LogPeerDrop(source, /*share=*/false);
    return false;
  }
  if (account != peer_accounts_.end() && account->second.full) {
    LogPeerDrop(source, /*share=*/true);
    return false;
  }
  // The event as it stands in the stored log, its field's tag and length
  // first.
  ::metrics::QuilloLogsProto alone;
  *alone.add_events() = event;
  const std::string stored = alone.SerializeAsString();
  // Example with a share of 16,000 bytes: a user with 15,900 in sends an event of 150. As 150
  // exceeds the 100 left, the share is closed, and even a later event of 50 bytes is refused until
  // the log is taken.
  if (account != peer_accounts_.end() &&
      (account->second.events >= kMaxEventsPerPeer ||
       stored.size() > peer_share_bytes_ - account->second.bytes)) {
    account->second.full = true;
    LogPeerDrop(source, /*share=*/true);
    return false;
  }
  // Matters for a user with nothing in the log yet. No account is created, so smaller events of
  // that user can still go in.
  if (stored.size() > peer_share_bytes_) {
    // Larger than a whole share: refused without taking the share.
    LogPeerDrop(source, /*share=*/true);
    return false;
  }
  const size_t size = event.ByteSizeLong();
  // pending_bytes_ grows only after this test, so it stays within kMaxPendingBytes and the
  // subtraction cannot wrap. Failing either limit closes the log to all other processes, not just
  // to this sender.
  if (size > kMaxPendingBytes - pending_bytes_ ||
      !pending_stored_.Fits(stored.size(), peer_stored_limit_)) {
    peers_full_ = PeersFull::kBySize;
    LogPeerDrop(source, /*share=*/false);
    return false;
  }
  pending_stored_.Add(stored);
  pending_bytes_ += size;
  // Creates the account at the user's first accepted event; refused events alone leave no entry in
  // the map.
  PeerAccount& taken = peer_accounts_[source.peer_key()];
  ++taken.events;
  taken.bytes += stored.size();
  return true;
}

// Adds the marker directly, without TakeRoom, since the log may be full already. It is not
// counted, so a log can hold 5,001 events.
void MetricsRecorderImpl::MarkLimited() {
  if (limited_) return;
  limited_ = true;
  *pending_->add_events() = *CreateEventBuilder(kLimitedEvent)->Release();
}

void MetricsRecorderImpl::LogPeerDrop(EventSource source, bool share) {
  MarkLimited();
  size_t& dropped = share ? dropped_for_share_ : dropped_for_room_;
  // Logs drops 1, 1,001, 2,001 and so on. Shares and the common room have separate counters, so
  // the first drop of each kind is logged.
  if (++dropped % kDropLogInterval != 1) return;
  if (share) {
    LOG(ERROR) << "Dropping a metrics event of " << Describe(source)
               << ": its events in the next usage log would take more than "
                  "its share of the room of other processes ("
               << kMaxEventsPerPeer << " events, " << peer_share_bytes_
               << " bytes); " << dropped
               << " dropped for a share in this log so far";
  } else if (peers_full_ == PeersFull::kByCount) {
    LOG(ERROR) << "Dropping a metrics event of another process: the next "
                  "usage log already holds "
               << kMaxPeerEvents << " events of other processes; " << dropped
               << " dropped for this log so far";
  } else {
    LOG(ERROR) << "Dropping a metrics event of another process: with it, "
                  "the events of other processes in the next usage log "
                  "would take more than "
               << peer_stored_limit_ << " bytes stored (or "
               << kMaxPendingBytes << " in memory); " << dropped
               << " dropped for this log so far";
  }
}

void MetricsRecorderImpl::Start() {
  DCHECK(OnHomeSequence());
  // Set before the ping below, which UploadImmediateEvent would otherwise skip.
  started_ = true;
  consent_ = std::make_unique<BooleanPrefMember>();
  // Has to precede the ping, whose name depends on the consent read through this member.
  consent_->Init(kMetricsOptInPref, prefs_,
                 base::BindRepeating(
                     [](base::WeakPtr<MetricsRecorderImpl> recorder,
                        std::string_view) {
                       if (recorder)
                         recorder->OnConsentChanged();
                     },
                     weak_factory_.GetWeakPtr()));
  UploadImmediateEvent(PingEventName(), kFirstRetryDelay);
  // The raw pointer is sound because the timer is a member and is stopped in the destructor.
  tick_timer_.Start(FROM_HERE, kTickPeriod,
                    base::BindRepeating(&MetricsRecorderImpl::OnTick,
                                        base::Unretained(this)));
}

// Queued events stay in the pending log and can still be taken. Uploads in flight are not
// cancelled, but a retry that falls due finds started_ false and ends.
void MetricsRecorderImpl::Stop() {
  tick_timer_.Stop();
  started_ = false;
}

void MetricsRecorderImpl::UploadUsageReportPing() {
  if (!started_) {
    LOG(ERROR) << "Metrics service has not started.";
    return;
  }
  UploadImmediateEvent(PingEventName(), kFirstRetryDelay);
}

// The two states give two names, and uploads are tracked by name, so an Enabled and a Disabled
// ping can be in flight together.
std::string MetricsRecorderImpl::PingEventName() const {
  return std::string(kPingEventPrefix) +
         (HasConsent() ? "Enabled" : "Disabled");
}

void MetricsRecorderImpl::OnTick() {
  if (events_since_tick_ == 0) {
    VLOG(1) << "Record action " << kFlushEvent;
    AppendEvent(CreateEventBuilder(kFlushEvent)->Release(), EventSource::Own());
  }
  // Reset after the flush event, which AppendEvent has just counted. Reset earlier, that count
  // would make the next idle period look active and skip its flush.
  events_since_tick_ = 0;
}

void MetricsRecorderImpl::OnConsentChanged() {
  if (!started_)
    return;
  const bool consent = HasConsent();
  LOG(INFO) << "Metrics reporting changed : " << (consent ? 1 : 0);
  client_->EnableMetricsService(consent);
  if (consent) {
    RecordConsentMarker();
  } else {
    // Uploaded on its own because AppendEvent refuses events once the consent is gone.
    UploadImmediateEvent(kDisabledEvent, kFirstRetryDelay);
  }
}

void MetricsRecorderImpl::RecordConsentMarker() {
  std::unique_ptr<QuilloEventProto> marker =
      CreateEventBuilder(kEnabledEvent)->Release();
  if (!consent_marker_) {
    // If the event is refused, no index is kept and the next change tries again. On success it is
    // the last event, and its index stays valid because events are only appended until the log is
    // taken.
    if (AppendEvent(std::move(marker), EventSource::Own()))
      consent_marker_ = pending_->events_size() - 1;
    return;
  }
  // A log tells the latest state of the consent, whatever the number of
  // changes in between (the tablet may change it at will): the marker it
  // holds takes the time of this change.
  ++events_since_tick_;
  // Replaces the event in place, so fifty changes still leave one marker and use no more room.
  // AppendEvent is bypassed, hence the tick count and the client's notice are given by hand here.
  pending_->mutable_events(*consent_marker_)->Swap(marker.get());
  client_->OnEventRecorded();
}

// Builds a complete log around a single new event. It does not check the consent, which lets the
// opt-out event and the Disabled ping be sent.
std::string MetricsRecorderImpl::BuildImmediateLog(const std::string& name) {
  ::metrics::GlentUserMetricsExtension log;
  log.set_product(client_->ProductCode());
  log.set_client_id(HashMetricName(client_->GetClientId()));
  ::metrics::SystemProfileProto* profile = log.mutable_system_profile();
  profile->set_product_version(client_->VersionText());
  profile->set_build_time(base::GetBuildTime().ToTimeT());
  profile->set_channel(client_->Channel());
  profile->mutable_hardware()->set_hardware_kind(sys_info_->GetProductName());

  ::metrics::QuilloLogsProto* logs = log.mutable_quillo_logs();
  *logs->add_events() = *CreateEventBuilder(name)->Release();
  FillDeviceInfo(sys_info_, hardware_, logs);
  if (delegate_->ShouldReportCloudDeviceId()) {
    const std::string cloud_device_id = prefs_->GetString(kCloudDeviceIdPref);
    if (!cloud_device_id.empty())
      logs->mutable_device_mutable_info()->set_cloud_device_id(
          cloud_device_id);
  }
  logs->set_virtual_track_hash(HashToUint32(properties_->GetVirtualTrack()));
  return log.SerializeAsString();
}

// One upload per name may be in flight. The delay is not waited for here: it is the pause before
// the next try, should this one fail. Each retry comes through here again and builds its log anew.
void MetricsRecorderImpl::UploadImmediateEvent(const std::string& name,
                                               base::TimeDelta delay) {
  if (!started_)
    return;
  if (uploads_.contains(name)) {
    // The tablet can change the consent at will: one line per interval.
    size_t held_back = 0;
    if (busy_log_.ShouldLog(&held_back)) {
      LOG(WARNING) << name
                   << " is discarded because MetricsRecorder still busy "
                      "uploading previous event"
                   << base::LogRateLimiter::HeldBack(held_back);
    }
    return;
  }
  const std::string serialized = BuildImmediateLog(name);
  std::string compressed;
  if (!GzipCompress(serialized, &compressed)) {
    LOG(ERROR) << "Dropping immediate event " << name
               << ": its log could not be compressed";
    return;
  }
  // The hash covers the serialised log before compression.
  const std::string hash =
      base::HexEncode(crypto::Sha1HashString(serialized));

  std::unique_ptr<LogUploader> uploader = client_->MakeUploader(
      client_->GetServerUrl(), client_->GetPlainServerUrl(),
      kMetricsMimeType, kServiceKind,
      base::BindRepeating(&MetricsRecorderImpl::OnImmediateUploadComplete,
                          weak_factory_.GetWeakPtr(), name, delay));
  if (!uploader) {
    LOG(ERROR) << "No uploader for immediate event " << name;
    return;
  }
  // The map takes ownership before the upload starts, so a completion that arrives during
  // UploadLog finds its entry. The raw pointer is kept because the unique_ptr has been moved from.
  LogUploader* raw = uploader.get();
  uploads_[name] = std::move(uploader);
  raw->UploadLog(compressed, hash, /*log_signature=*/"",
                 ::metrics::ReportingInfo());
}

void MetricsRecorderImpl::OnImmediateUploadComplete(const std::string& name,
                                                    base::TimeDelta delay,
                                                    int response_code,
                                                    int error_code,
                                                    bool was_https) {
  LOG(INFO) << "Upload immediate event with response code " << response_code;
  auto it = uploads_.find(name);
  if (it != uploads_.end()) {
    // Not inside its own callback.
    home_->DeleteSoon(FROM_HERE, std::move(it->second));
    uploads_.erase(it);
  }
  if (IsFinalResponse(response_code))
    return;
  // The delay starts at 32 seconds and doubles, giving pauses of 32, 64, 128 and 256. A failure at
  // 256 is still retried, carrying 512; if that fails too, it is given up after five attempts.
  if (delay > kLastRetryDelay) {
    LOG(ERROR) << "Upload opt-out event still failed after multiple retries.";
    return;
  }
  home_->PostDelayedTask(
      FROM_HERE,
      base::BindOnce(&MetricsRecorderImpl::UploadImmediateEvent,
                     weak_factory_.GetWeakPtr(), name, delay * 2),
      delay);
}

}  // namespace ondrel
