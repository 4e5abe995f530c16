#include "iot_services/metrics/metrics_recorder.h"

#include <atomic>

#include "base/logging.h"

namespace ondrel {

namespace {
std::atomic<MetricsRecorder*> g_recorder{nullptr};
}  // namespace

// static
MetricsRecorder* MetricsRecorder::GetInstance() { return g_recorder.load(); }

// static
void MetricsRecorder::SetInstance(MetricsRecorder* recorder) {
  g_recorder.store(recorder);
}

void LogAndRecordTimeHistogram(const std::string& name, int64_t sample_ms,
                               int64_t min_ms, int64_t max_ms, int buckets,
                               int verbosity) {
  if (MetricsRecorder* recorder = MetricsRecorder::GetInstance()) {
    recorder->RecordTimeHistogram(name, sample_ms, min_ms, max_ms, buckets);
  }
  VLOG(verbosity) << "Time histogram: " << name << " " << sample_ms << " "
                  << min_ms << " " << max_ms << " " << buckets;
}

void LogAndRecordQuilloEvent(const std::string& name, int verbosity) {
  if (MetricsRecorder* recorder = MetricsRecorder::GetInstance()) {
    recorder->RecordEvent(name);
  }
  VLOG(verbosity) << "Record event: " << name;
}

}  // namespace ondrel
