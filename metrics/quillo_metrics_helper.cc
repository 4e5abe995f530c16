/*
 * Turns load, playback and event calls into action strings and time samples. Calls that touch
 * home-thread state first pass POST_TO_HOME_IF_NEEDED, which posts the same method again, so the
 * code after it runs on the home thread. DidStartLoad comes before DidCompleteLoad for an app: the
 * pair sets the ids and load start that later names, events and startup times use. Actions and
 * JSON events meet in RecordSimpleAction, time samples in LogTimeHistogramEvent, and those two
 * choose between the sink and base. JSON events are built on the caller's thread, so their ids
 * come through CurrentIds and its lock.
 */
#include "metrics/quillo_metrics_helper.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/json/json_writer.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/metrics/histogram.h"
#include "base/metrics/user_metrics.h"
#include "base/no_destructor.h"
#include "base/time/tick_clock.h"
#include "base/values.h"
#include "device/clock_source/log_util.h"

namespace ondrel {
namespace {

// Repeats the call on the home thread; drops it when the helper is gone.
// A runner that refuses it (its thread has stopped) is reported.
#define POST_TO_HOME_IF_NEEDED(method, ...)                            \
  do {                                                                 \
    if (!RunsHereOrPosts(#method)) {                                   \
      if (home_ &&                                                     \
          !home_->PostTask(FROM_HERE,                                  \
                           base::BindOnce(&QuilloMetricsHelper::method, \
                                          weak_factory_.GetWeakPtr()   \
                                          __VA_OPT__(, ) __VA_ARGS__))) { \
        ReportRefusedPost(#method);                                    \
      }                                                                \
      return;                                                          \
    }                                                                  \
  } while (0)

// This range serves first audio as well as first paint, since both go through LogTimeSinceLoad.
constexpr base::TimeDelta kFirstPaintMin = base::TimeDelta::FromMilliseconds(10);
constexpr base::TimeDelta kFirstPaintMax = base::TimeDelta::FromSeconds(180);
constexpr base::TimeDelta kBufferMin = base::TimeDelta::FromMilliseconds(250);
constexpr base::TimeDelta kBufferMax = base::TimeDelta::FromSeconds(30);
constexpr uint32_t kTimeBuckets = 50;
// One line for every this many calls that the home thread refused.
constexpr int kRefusedPostLogEveryN = 10;

}  // namespace

// static
QuilloMetricsHelper* QuilloMetricsHelper::GetInstance() {
  // Whichever thread gets here first runs the constructor and so becomes the home thread for the
  // life of the process.
  static base::NoDestructor<QuilloMetricsHelper> instance;
  return instance.get();
}

// The runner is looked up once, here. Asking for the current default where none exists is an error
// in base, hence the check; a runner that the thread gains later is not picked up, and calls from
// elsewhere keep being dropped.
QuilloMetricsHelper::QuilloMetricsHelper(const base::TickClock* tick_clock)
    : home_thread_(base::PlatformThread::CurrentId()),
      home_(base::SingleThreadTaskRunner::HasCurrentDefault()
                ? base::SingleThreadTaskRunner::GetCurrentDefault()
                : nullptr),
      tick_clock_(tick_clock),
      record_action_(base::BindRepeating(&base::RecordComputedAction)) {}

QuilloMetricsHelper::~QuilloMetricsHelper() = default;

bool QuilloMetricsHelper::OnHomeThread() const {
  return base::PlatformThread::CurrentId() == home_thread_;
}

// Posts nothing itself: false tells the macro to post, and a null |home_| makes the macro skip the
// post and simply return. The error for that case is therefore logged here, once per dropped call.
bool QuilloMetricsHelper::RunsHereOrPosts(const char* method) const {
  if (OnHomeThread())
    return true;
  if (!home_) {
    LOG(ERROR) << "QuilloMetricsHelper::" << method
               << " dropped: the helper's home thread has no task runner";
  }
  return false;
}

// One counter serves every method, and it is atomic because refused calls can come from several
// threads at once. With N at 10, calls 1, 11 and 21 write a line, each naming just the method
// refused at that moment.
void QuilloMetricsHelper::ReportRefusedPost(const char* method) const {
  if (ShouldLogEveryN(&refused_post_log_counter_, kRefusedPostLogEveryN)) {
    LOG(ERROR) << "QuilloMetricsHelper::" << method
               << " dropped: the helper's home thread has stopped";
  }
}

// Copies the three ids under one lock, so a reader can't pair one load's app with another's
// session. The lock is not recursive: don't call this while holding |ids_lock_|.
QuilloMetricsHelper::AppIds QuilloMetricsHelper::CurrentIds() const {
  base::AutoLock lock(ids_lock_);
  return AppIds{app_id_, session_id_, sdk_info_};
}

base::TimeTicks QuilloMetricsHelper::Now() const {
  return tick_clock_ ? tick_clock_->NowTicks() : base::TimeTicks::Now();
}

void QuilloMetricsHelper::DidStartLoad(const std::string& app_id) {
  POST_TO_HOME_IF_NEEDED(DidStartLoad, app_id);
  const base::TimeTicks now = Now();
  // Pruning happens only when some load starts. A start exactly 300 s old goes, one a microsecond
  // younger stays, and an older one can still complete if no other load started meanwhile. This
  // keeps loads that never complete from piling up in the map.
  std::erase_if(app_start_times_, [&](const auto& entry) {
    return now - entry.second >= kAppStartTimeout;
  });
  // A second start for the same app overwrites the first, so the load is timed from the latest
  // one.
  app_start_times_[app_id] = now;
}

void QuilloMetricsHelper::DidCompleteLoad(const std::string& app_id,
                                          const std::string& session_id) {
  POST_TO_HOME_IF_NEEDED(DidCompleteLoad, app_id, session_id);
  auto it = app_start_times_.find(app_id);
  // An unknown app leaves the previous app current, with its ids, load start and first-audio flag
  // untouched.
  if (it == app_start_times_.end()) {
    LOG(ERROR) << "No start time for app: app_id=" << app_id;
    return;
  }
  {
    // The ids change together under the lock. The SDK info belongs to the previous load and is
    // emptied, so UpdateSDKInfo has to come after this call to count for the new one.
    base::AutoLock lock(ids_lock_);
    app_id_ = app_id;
    session_id_ = session_id;
    sdk_info_.clear();
  }
  // The start time must be copied before the erase, which invalidates |it|.
  app_load_start_ = it->second;
  app_start_times_.erase(it);
  first_audio_logged_ = false;
}

void QuilloMetricsHelper::UpdateSDKInfo(const std::string& sdk_info) {
  POST_TO_HOME_IF_NEEDED(UpdateSDKInfo, sdk_info);
  base::AutoLock lock(ids_lock_);
  sdk_info_ = sdk_info;
}

void QuilloMetricsHelper::LogMediaPlay() {
  POST_TO_HOME_IF_NEEDED(LogMediaPlay);
  // Read after the hop home, so a posted call reports the ids current when it runs, not when it
  // was made. With no app loaded the text is "MediaPlay###".
  const AppIds ids = CurrentIds();
  RecordSimpleAction("MediaPlay#" + ids.app_id + "#" + ids.session_id + "#" +
                     ids.sdk_info);
}

void QuilloMetricsHelper::LogMediaPause() {
  POST_TO_HOME_IF_NEEDED(LogMediaPause);
  const AppIds ids = CurrentIds();
  RecordSimpleAction("MediaPause#" + ids.app_id + "#" + ids.session_id + "#" +
                     ids.sdk_info);
}

void QuilloMetricsHelper::RecordSimpleAction(const std::string& action) {
  POST_TO_HOME_IF_NEEDED(RecordSimpleAction, action);
  // A sink replaces the callback rather than adding to it: an action reaches one of the two.
  if (sink_) {
    sink_->OnAction(action);
  } else {
    record_action_.Run(action);
  }
}

// A null pointer leaves its member out, while an empty string is still written. "time" is taken on
// the calling thread before any post, so it marks the call and not its later delivery; 1234
// microseconds on the clock is written as 1234.0.
std::string QuilloMetricsHelper::BuildJsonEvent(
    const std::string& name, const std::string* app_id,
    const std::string* session_id, const std::string* sdk_version,
    const int32_t* value) const {
  base::Value::Dict event;
  event.Set("name", name);
  event.Set("time", (Now() - base::TimeTicks()).InMicrosecondsF());
  if (app_id)
    event.Set("app_id", *app_id);
  if (session_id)
    event.Set("session_id", *session_id);
  if (sdk_version)
    event.Set("sdk_version", *sdk_version);
  if (value)
    event.Set("value", *value);
  std::string json;
  base::JSONWriter::Write(event, &json);
  return json;
}

void QuilloMetricsHelper::RecordValueEvent(const std::string& name,
                                           int32_t value) {
  RecordSimpleAction(
      BuildJsonEvent(name, nullptr, nullptr, nullptr, &value));
}

void QuilloMetricsHelper::RecordAppEvent(const std::string& name) {
  // The ids are taken here on the caller's thread, before RecordSimpleAction may post, so the
  // event keeps the app that was current at the call even if another load completes first.
  const AppIds ids = CurrentIds();
  RecordAppEventWithIds(ids.app_id, ids.session_id, ids.sdk_info, name);
}

void QuilloMetricsHelper::RecordAppEventWithIds(const std::string& app_id,
                                                const std::string& session_id,
                                                const std::string& sdk_version,
                                                const std::string& name) {
  RecordSimpleAction(
      BuildJsonEvent(name, &app_id, &session_id, &sdk_version, nullptr));
}

void QuilloMetricsHelper::RecordAppValueEvent(const std::string& name,
                                              int32_t value) {
  const AppIds ids = CurrentIds();
  RecordAppValueEventWithIds(ids.app_id, ids.session_id, ids.sdk_info, name,
                             value);
}

void QuilloMetricsHelper::RecordAppValueEventWithIds(
    const std::string& app_id, const std::string& session_id,
    const std::string& sdk_version, const std::string& name, int32_t value) {
  RecordSimpleAction(
      BuildJsonEvent(name, &app_id, &session_id, &sdk_version, &value));
}

// Needs the home thread and a completed load, both of which its callers check. Before the first
// load |app_load_start_| is null, and the difference would be the clock's whole reading.
void QuilloMetricsHelper::LogTimeSinceLoad(const std::string& suffix) {
  const std::string name = GetMetricsNameWithAppName("Startup", suffix);
  const base::TimeDelta time = Now() - app_load_start_;
  LogTimeHistogramEvent(name, time, kFirstPaintMin, kFirstPaintMax,
                        kTimeBuckets);
  LOG(INFO) << name << " is " << time.InSecondsF() << " seconds.";
}

// Has no once-per-load guard, unlike first audio: each call with a current app records another
// sample.
void QuilloMetricsHelper::LogTimeToFirstPaint() {
  POST_TO_HOME_IF_NEEDED(LogTimeToFirstPaint);
  if (!CurrentIds().app_id.empty())
    LogTimeSinceLoad("TimeToFirstPaint");
}

void QuilloMetricsHelper::LogTimeToFirstAudio() {
  POST_TO_HOME_IF_NEEDED(LogTimeToFirstAudio);
  // A call made before any app is current returns without setting the flag, so it doesn't use up
  // the load's one sample.
  if (first_audio_logged_ || CurrentIds().app_id.empty())
    return;
  LogTimeSinceLoad("TimeToFirstAudio");
  first_audio_logged_ = true;
}

void QuilloMetricsHelper::LogTimeToBufferAv(int32_t kind,
                                            base::TimeDelta duration) {
  POST_TO_HOME_IF_NEEDED(LogTimeToBufferAv, kind, duration);
  // Zero passes and is recorded; only durations below zero are turned away.
  if (duration.is_negative()) {
    LOG(WARNING) << "Negative time";
    return;
  }
  // Any other |kind| keeps the empty suffix, so its sample is recorded under "Media", or "Media.X"
  // while X is current.
  const char* suffix = "";
  switch (kind) {
    case 0:
      suffix = "TimeToBufferAv";
      break;
    case 1:
      suffix = "TimeToBufferAvAfterUnderrun";
      break;
    case 2:
      suffix = "TimeToBufferAvAfterAbort";
      break;
  }
  LogTimeHistogramEvent(GetMetricsNameWithAppName("Media", suffix), duration,
                        kBufferMin, kBufferMax, kTimeBuckets);
}

std::string QuilloMetricsHelper::GetMetricsNameWithAppName(
    const std::string& prefix, const std::string& suffix) const {
  const std::string app_id = CurrentIds().app_id;
  std::string name = prefix;
  for (const std::string* part : {&app_id, &suffix}) {
    // Empty parts are skipped along with their dot, so no name starts, ends or doubles up on dots
    // because of them: "Media", app X and no suffix give "Media.X"; an empty prefix gives "X.S".
    if (part->empty())
      continue;
    if (!name.empty())
      name += ".";
    name += *part;
  }
  return name;
}

// From another thread the change takes effect when the posted task runs; until then the previous
// sink can still be called and must stay alive.
void QuilloMetricsHelper::SetMetricsSink(MetricsSink* sink) {
  POST_TO_HOME_IF_NEEDED(SetMetricsSink, sink);
  sink_ = sink;
}

void QuilloMetricsHelper::SetRecordActionCallback(
    RecordActionCallback callback) {
  POST_TO_HOME_IF_NEEDED(SetRecordActionCallback, std::move(callback));
  // Must not be null: RecordSimpleAction runs it unchecked whenever no sink is set.
  record_action_ = std::move(callback);
}

void QuilloMetricsHelper::LogTimeHistogramEvent(const std::string& name,
                                                base::TimeDelta time,
                                                base::TimeDelta min,
                                                base::TimeDelta max,
                                                uint32_t buckets) {
  POST_TO_HOME_IF_NEEDED(LogTimeHistogramEvent, name, time, min, max,
                         buckets);
  if (sink_) {
    sink_->OnTimeHistogramEvent(name, time, min, max, buckets);
    return;
  }
  // Finds the histogram by name or creates it with these bounds. Samples outside them still count,
  // in the underflow or overflow bucket.
  base::Histogram::FactoryTimeGet(
      name, min, max, buckets,
      base::HistogramBase::kUmaTargetedHistogramFlag)
      ->AddTime(time);
}

}  // namespace ondrel
