// The process-wide recorder of histograms, and the logging helpers that
// record through it when one is installed.

#ifndef IOT_SERVICES_METRICS_METRICS_RECORDER_H_
#define IOT_SERVICES_METRICS_METRICS_RECORDER_H_

#include <cstdint>
#include <string>

namespace ondrel {

class MetricsRecorder {
 public:
  virtual ~MetricsRecorder() = default;

  virtual void RecordTimeHistogram(const std::string& name, int64_t sample_ms,
                                   int64_t min_ms, int64_t max_ms,
                                   int buckets) = 0;
  virtual void RecordEvent(const std::string& name) = 0;

  // The installed recorder, or null. Not owned.
  static MetricsRecorder* GetInstance();
  static void SetInstance(MetricsRecorder* recorder);
};

// Records through the installed recorder (if any) and logs the values at
// |verbosity|.
void LogAndRecordTimeHistogram(const std::string& name, int64_t sample_ms,
                               int64_t min_ms, int64_t max_ms, int buckets,
                               int verbosity);

// Records the named event through the installed recorder (if any) and logs
// it at |verbosity|.
void LogAndRecordQuilloEvent(const std::string& name, int verbosity);

}  // namespace ondrel

#endif  // IOT_SERVICES_METRICS_METRICS_RECORDER_H_
