/*
 * Keeps the process-wide recorder pointer and the lock that guards its use, and offers helpers
 * that record through it and then log. A helper holds the lock in shared mode for the recording
 * only; SetInstance takes it exclusively and so waits for recordings in progress. GetInstance
 * reads the pointer without the lock, so its result is not protected against a later clearing.
 */
#include "iot_services/metrics/metrics_recorder.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "base/logging.h"
#include "base/no_destructor.h"

namespace ondrel {

namespace {
// Atomic: the signing thread reads it while a logger's destructor on the
// main sequence may clear it.
std::atomic<MetricsRecorder*> g_recorder{nullptr};

// Shared by the calls through the process-wide recorder, exclusive for a
// change of it: a recorder is not cleared (and so not destroyed) in the
// middle of a call.
std::shared_mutex& RecorderInUse() {
  // Never destroyed, so a thread that still records during process exit finds a valid mutex.
  static base::NoDestructor<std::shared_mutex> in_use;
  return *in_use;
}
}  // namespace

MetricsRecorder::~MetricsRecorder() = default;

// The list is neither locked nor checked for duplicates: an observer added twice is told twice,
// and RemoveObserver takes out both entries.
void MetricsRecorder::AddObserver(Observer* observer) {
  observers_.push_back(observer);
}

void MetricsRecorder::RemoveObserver(Observer* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer),
                   observers_.end());
}

// Walks the live list, so an observer must not add or remove observers from within OnPreTakeLogs.
void MetricsRecorder::NotifyPreTakeLogs() {
  for (Observer* observer : observers_)
    observer->OnPreTakeLogs();
}

// static
MetricsRecorder* MetricsRecorder::GetInstance() { return g_recorder.load(); }

// static
void MetricsRecorder::SetInstance(MetricsRecorder* recorder) {
  std::unique_lock<std::shared_mutex> change(RecorderInUse());
  g_recorder.store(recorder);
}

// The comma operator takes the lock before the pointer is read; the other way round, the recorder
// could be cleared and destroyed in between. The lock is taken for a null pointer too, so the
// destructor can release it unconditionally.
ScopedMetricsRecorder::ScopedMetricsRecorder()
    : recorder_((RecorderInUse().lock_shared(), g_recorder.load())) {}

ScopedMetricsRecorder::~ScopedMetricsRecorder() {
  RecorderInUse().unlock_shared();
}

void LogAndRecordEvent(const std::string& text,
                       std::unique_ptr<EventBuilder> builder, int verbosity,
                       const std::string& prefix) {
  {
    // The inner block ends the holder before the log line is written, so a slow log doesn't keep
    // SetInstance waiting.
    ScopedMetricsRecorder recorder;
    if (recorder && builder)
      recorder->RecordQuilloEvent(std::move(builder));
  }
  VLOG(verbosity) << prefix << text;
}

void LogAndRecordQuilloEvent(const std::string& name,
                             std::unique_ptr<EventBuilder> builder,
                             int verbosity) {
  LogAndRecordEvent(name, std::move(builder), verbosity, "quillo event: ");
}

void LogAndRecordAction(const std::string& name, int verbosity) {
  {
    // One holder covers both creating the builder and recording it, so both calls reach the same
    // live recorder.
    ScopedMetricsRecorder recorder;
    if (recorder)
      recorder->RecordQuilloEvent(recorder->CreateEventBuilder(name));
  }
  VLOG(verbosity) << "Record action: " << name;
}

void LogAndRecordTimeHistogram(const std::string& name, int32_t sample,
                               int32_t min, int32_t max, int32_t buckets,
                               int verbosity) {
  {
    ScopedMetricsRecorder recorder;
    if (recorder)
      recorder->RecordHistogramTime(name, sample, min, max, buckets);
  }
  VLOG(verbosity) << "Time histogram: " << name << ", sample=" << sample
                  << ", max=" << max << ", min=" << min
                  << ", num_buckets=" << buckets;
}

}  // namespace ondrel
