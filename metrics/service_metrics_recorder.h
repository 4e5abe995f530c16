// ServiceMetricsRecorder: the service-side recorder that the metrics
// receiver hands everything to. It keeps histograms in the process's
// histogram store and queues device events into the pending device log.

#ifndef METRICS_SERVICE_METRICS_RECORDER_H_
#define METRICS_SERVICE_METRICS_RECORDER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "iot_services/metrics/metrics_recorder.h"
#include "metrics/event_source.h"
#include "protos/quillo_logs.pb.h"

namespace ondrel {

class ServiceMetricsRecorder : public MetricsRecorder {
 public:
  // Hooks run just before Start and just after Stop.
  virtual void OnPreStart() {}
  virtual void OnPostStop() {}
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // Events name their source: each other process is charged for its own,
  // and none can crowd the daemon's own out of a log (EventSource).
  //
  // A plain action name, or a JSON event text.
  virtual void RecordAction(const std::string& name, EventSource source) = 0;
  virtual void RecordActionWithValue(const std::string& name, int64_t value,
                                     EventSource source) = 0;
  // Histogram samples name their source too: each source other than the
  // daemon's own may create only its share of names (PeerHistograms). The
  // MetricsRecorder forms, without a source, are the daemon's own code's.
  using MetricsRecorder::RecordHistogramCount;
  using MetricsRecorder::RecordHistogramCountRepeated;
  using MetricsRecorder::RecordHistogramEnum;
  using MetricsRecorder::RecordHistogramSparse;
  using MetricsRecorder::RecordHistogramTime;
  virtual void RecordHistogramTime(const std::string& name, int32_t sample,
                                   int32_t min, int32_t max, int32_t buckets,
                                   EventSource source) = 0;
  virtual void RecordHistogramCount(const std::string& name, int32_t sample,
                                    int32_t min, int32_t max, int32_t buckets,
                                    EventSource source) = 0;
  virtual void RecordHistogramCountRepeated(const std::string& name,
                                            int32_t sample, int32_t min,
                                            int32_t max, int32_t buckets,
                                            int32_t count,
                                            EventSource source) = 0;
  virtual void RecordHistogramEnum(const std::string& name, int32_t sample,
                                   int32_t boundary, EventSource source) = 0;
  virtual void RecordHistogramSparse(const std::string& name, int32_t sample,
                                     EventSource source) = 0;
  // A device event that arrived ready-made.
  virtual void RecordQuilloEventProto(std::unique_ptr<QuilloEventProto> event,
                                      EventSource source) = 0;
  // The pending device log; a new empty one takes its place.
  virtual std::unique_ptr<::metrics::QuilloLogsProto> TakeQuilloLogs() = 0;
  virtual void UploadUsageReportPing() = 0;
};

}  // namespace ondrel

#endif  // METRICS_SERVICE_METRICS_RECORDER_H_
