#include "iot_services/metrics/metrics_recorder.h"

#include <algorithm>
#include <atomic>

#include "base/logging.h"

namespace ondrel {

namespace {
// Atomic: the signing thread reads it while a logger's destructor on the
// main sequence may clear it.
std::atomic<MetricsRecorder*> g_recorder{nullptr};
}  // namespace

MetricsRecorder::~MetricsRecorder() = default;

void MetricsRecorder::AddObserver(Observer* observer) {
  observers_.push_back(observer);
}

void MetricsRecorder::RemoveObserver(Observer* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer),
                   observers_.end());
}

void MetricsRecorder::NotifyPreTakeLogs() {
  for (Observer* observer : observers_)
    observer->OnPreTakeLogs();
}

// static
MetricsRecorder* MetricsRecorder::GetInstance() { return g_recorder.load(); }

// static
void MetricsRecorder::SetInstance(MetricsRecorder* recorder) {
  g_recorder.store(recorder);
}

void LogAndRecordEvent(const std::string& text,
                       std::unique_ptr<EventBuilder> builder, int verbosity,
                       const std::string& prefix) {
  MetricsRecorder* recorder = MetricsRecorder::GetInstance();
  if (recorder && builder)
    recorder->RecordQuilloEvent(std::move(builder));
  VLOG(verbosity) << prefix << text;
}

void LogAndRecordQuilloEvent(const std::string& name,
                             std::unique_ptr<EventBuilder> builder,
                             int verbosity) {
  LogAndRecordEvent(name, std::move(builder), verbosity, "quillo event: ");
}

void LogAndRecordAction(const std::string& name, int verbosity) {
  MetricsRecorder* recorder = MetricsRecorder::GetInstance();
  std::unique_ptr<EventBuilder> builder =
      recorder ? recorder->CreateEventBuilder(name)
               : std::make_unique<InertEventBuilder>();
  LogAndRecordEvent(name, std::move(builder), verbosity, "Record action: ");
}

void LogAndRecordTimeHistogram(const std::string& name, int32_t sample,
                               int32_t min, int32_t max, int32_t buckets,
                               int verbosity) {
  if (MetricsRecorder* recorder = MetricsRecorder::GetInstance())
    recorder->RecordHistogramTime(name, sample, min, max, buckets);
  VLOG(verbosity) << "Time histogram: " << name << ", sample=" << sample
                  << ", max=" << max << ", min=" << min
                  << ", num_buckets=" << buckets;
}

}  // namespace ondrel
