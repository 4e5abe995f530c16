// QuilloMetricsHelper: the process-wide helper for application and media
// metrics: application load times, time to first paint and first audio,
// media play and pause, buffering times, and simple named user actions.
// Actions go to base's user-action facility (base/metrics/user_metrics.h),
// which the metrics service turns into user-action entries of the usage
// log; times go straight into the process's histograms. A sink, when set,
// takes both instead.
//
// The helper is bound to the thread that made it (for the process-wide
// instance, the first caller's); calls from other threads are posted
// there with copies of their arguments. A home thread without a task
// runner cannot take them: such calls are dropped with an ERROR; so are
// calls refused once the home thread has stopped (one line for every 10
// of those). The current application's ids are the exception:
// RecordAppEvent, RecordAppValueEvent and GetMetricsNameWithAppName read
// them on the caller's thread, under a lock.

#ifndef METRICS_QUILLO_METRICS_HELPER_H_
#define METRICS_QUILLO_METRICS_HELPER_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"

namespace base {
class TickClock;
}  // namespace base

namespace ondrel {

class QuilloMetricsHelper {
 public:
  // Where actions and time samples go instead, when set.
  class MetricsSink {
   public:
    virtual ~MetricsSink() = default;
    virtual void OnAction(const std::string& action) = 0;
    virtual void OnTimeHistogramEvent(const std::string& name,
                                      base::TimeDelta time,
                                      base::TimeDelta min,
                                      base::TimeDelta max,
                                      uint32_t buckets) = 0;
  };
  using RecordActionCallback =
      base::RepeatingCallback<void(const std::string&)>;

  // An application's load start is forgotten once it is this old.
  static constexpr base::TimeDelta kAppStartTimeout =
      base::TimeDelta::FromSeconds(300);

  // Created on first use, never destroyed.
  static QuilloMetricsHelper* GetInstance();

  // Bound to the current thread; "now" comes from |tick_clock| (not owned),
  // or the monotonic clock when null.
  explicit QuilloMetricsHelper(const base::TickClock* tick_clock = nullptr);
  QuilloMetricsHelper(const QuilloMetricsHelper&) = delete;
  QuilloMetricsHelper& operator=(const QuilloMetricsHelper&) = delete;

  virtual void DidStartLoad(const std::string& app_id);
  virtual void DidCompleteLoad(const std::string& app_id,
                               const std::string& session_id);
  virtual void UpdateSDKInfo(const std::string& sdk_info);
  // "MediaPlay#app#session#sdk" (and "MediaPause...") as actions.
  virtual void LogMediaPlay();
  virtual void LogMediaPause();
  virtual void RecordSimpleAction(const std::string& action);
  // JSON event texts, as the metrics recorder reads them.
  virtual void RecordValueEvent(const std::string& name, int32_t value);
  virtual void RecordAppEvent(const std::string& name);
  virtual void RecordAppEventWithIds(const std::string& app_id,
                                     const std::string& session_id,
                                     const std::string& sdk_version,
                                     const std::string& name);
  virtual void RecordAppValueEvent(const std::string& name, int32_t value);
  virtual void RecordAppValueEventWithIds(const std::string& app_id,
                                          const std::string& session_id,
                                          const std::string& sdk_version,
                                          const std::string& name,
                                          int32_t value);
  virtual void LogTimeToFirstPaint();
  // Once per completed load.
  virtual void LogTimeToFirstAudio();
  // |kind| 0, 1, 2: first buffering, after an underrun, after an abort.
  virtual void LogTimeToBufferAv(int32_t kind, base::TimeDelta duration);
  // |prefix|, then ".app_id" when an app is current, then ".suffix".
  virtual std::string GetMetricsNameWithAppName(
      const std::string& prefix, const std::string& suffix) const;
  // |sink| is not owned; null removes it.
  virtual void SetMetricsSink(MetricsSink* sink);
  virtual void SetRecordActionCallback(RecordActionCallback callback);
  virtual ~QuilloMetricsHelper();

 private:
  bool OnHomeThread() const;
  base::TimeTicks Now() const;
  // The time since the current load started, as "Startup[.app].suffix".
  void LogTimeSinceLoad(const std::string& suffix);
  void LogTimeHistogramEvent(const std::string& name, base::TimeDelta time,
                             base::TimeDelta min, base::TimeDelta max,
                             uint32_t buckets);
  // Whether a call on this thread runs here; otherwise it is posted home
  // (or, with no runner there, dropped with an ERROR naming |method|).
  bool RunsHereOrPosts(const char* method) const;
  // A call from elsewhere that the home thread's runner refused (the
  // thread has stopped): an ERROR for every 10th.
  void ReportRefusedPost(const char* method) const;
  // The current application's ids, read together.
  struct AppIds {
    std::string app_id;
    std::string session_id;
    std::string sdk_info;
  };
  AppIds CurrentIds() const;
  // The JSON event text of |name| with "time" and the given members.
  std::string BuildJsonEvent(const std::string& name,
                             const std::string* app_id,
                             const std::string* session_id,
                             const std::string* sdk_version,
                             const int32_t* value) const;

  // The home thread, and its runner for calls from elsewhere.
  const base::PlatformThreadId home_thread_;
  const base::scoped_refptr<base::SingleThreadTaskRunner> home_;
  const base::TickClock* const tick_clock_;
  std::map<std::string, base::TimeTicks> app_start_times_;
  base::TimeTicks app_load_start_;
  // Written on the home thread only, under the lock; read under it from
  // other threads.
  mutable base::Lock ids_lock_;
  std::string app_id_;
  std::string session_id_;
  std::string sdk_info_;
  bool first_audio_logged_ = false;
  MetricsSink* sink_ = nullptr;
  RecordActionCallback record_action_;
  mutable std::atomic<int> refused_post_log_counter_{0};
  base::WeakPtrFactory<QuilloMetricsHelper> weak_factory_{this};
};

}  // namespace ondrel

#endif  // METRICS_QUILLO_METRICS_HELPER_H_
