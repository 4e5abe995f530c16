// MetricsRecorder: the one recording interface of the daemon. Components
// record device events, histogram samples and actions through a recorder;
// the metrics logger implements it on the client side (forwarding to a
// receiver), the service-side recorder keeps what arrives.
//
// One recorder is the process-wide instance; the LogAndRecord* functions
// record through it and write a log line at the same time.

#ifndef IOT_SERVICES_METRICS_METRICS_RECORDER_H_
#define IOT_SERVICES_METRICS_METRICS_RECORDER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "iot_services/metrics/event_builder.h"

namespace ondrel {

class MetricsRecorder {
 public:
  // Told just before the recorder hands out its pending device log.
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void OnPreTakeLogs() = 0;
  };

  virtual ~MetricsRecorder();

  // A new builder with |name| already set.
  virtual std::unique_ptr<EventBuilder> CreateEventBuilder(
      const std::string& name) = 0;
  // Records the event the builder holds.
  virtual void RecordQuilloEvent(std::unique_ptr<EventBuilder> builder) = 0;
  // |sample| in milliseconds.
  virtual void RecordHistogramTime(const std::string& name, int32_t sample,
                                   int32_t min, int32_t max,
                                   int32_t buckets) = 0;
  virtual void RecordHistogramCount(const std::string& name, int32_t sample,
                                    int32_t min, int32_t max,
                                    int32_t buckets) = 0;
  // The same sample |count| times.
  virtual void RecordHistogramCountRepeated(const std::string& name,
                                            int32_t sample, int32_t min,
                                            int32_t max, int32_t buckets,
                                            int32_t count) = 0;
  // Values 0 to |boundary| - 1.
  virtual void RecordHistogramEnum(const std::string& name, int32_t sample,
                                   int32_t boundary) = 0;
  virtual void RecordHistogramSparse(const std::string& name,
                                     int32_t sample) = 0;

  void AddObserver(Observer* observer);
  void RemoveObserver(Observer* observer);

  // The process-wide recorder, or null. Not owned. The pointer is only
  // good while nothing can clear it: on another thread than its owner's,
  // call through ScopedMetricsRecorder (or the LogAndRecord functions).
  static MetricsRecorder* GetInstance();
  // Null clears it. Waits until no call through a ScopedMetricsRecorder is
  // running, so a recorder that clears it first thing in its destructor
  // is never called once it is being destroyed.
  static void SetInstance(MetricsRecorder* recorder);

 protected:
  // Calls OnPreTakeLogs on every observer, in the order they were added.
  void NotifyPreTakeLogs();

 private:
  std::vector<Observer*> observers_;
};

// Holds the process-wide recorder for one call: while a holder lives,
// SetInstance waits (and so does the destruction of a recorder that
// clears it). Hold it for a call or two, never across a task or around
// another holder or a SetInstance on the same thread. Holders on
// different threads do not wait for each other.
class ScopedMetricsRecorder {
 public:
  ScopedMetricsRecorder();
  ScopedMetricsRecorder(const ScopedMetricsRecorder&) = delete;
  ScopedMetricsRecorder& operator=(const ScopedMetricsRecorder&) = delete;
  ~ScopedMetricsRecorder();

  MetricsRecorder* get() const { return recorder_; }
  MetricsRecorder* operator->() const { return recorder_; }
  explicit operator bool() const { return recorder_ != nullptr; }

 private:
  MetricsRecorder* const recorder_;
};

// Records |builder| (may be null) through the process-wide recorder, then
// logs "quillo event: " + |name| at |verbosity|.
void LogAndRecordQuilloEvent(const std::string& name,
                             std::unique_ptr<EventBuilder> builder,
                             int verbosity);

// Records an event named |name| through the process-wide recorder, then
// logs "Record action: " + |name| at |verbosity|.
void LogAndRecordAction(const std::string& name, int verbosity);

// Records a time histogram sample through the process-wide recorder, then
// logs the values at |verbosity|.
void LogAndRecordTimeHistogram(const std::string& name, int32_t sample,
                               int32_t min, int32_t max, int32_t buckets,
                               int verbosity);

// The shared step of the first two: hands |builder| to the process-wide
// recorder when both exist, then logs |prefix| + |text| at |verbosity|.
void LogAndRecordEvent(const std::string& text,
                       std::unique_ptr<EventBuilder> builder, int verbosity,
                       const std::string& prefix);

}  // namespace ondrel

#endif  // IOT_SERVICES_METRICS_METRICS_RECORDER_H_
