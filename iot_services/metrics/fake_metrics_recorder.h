// A recorder for tests: keeps every event name and sample, and installs
// itself as the process-wide recorder while alive. Thread-safe, since the
// credentials record from their signing thread.

#ifndef IOT_SERVICES_METRICS_FAKE_METRICS_RECORDER_H_
#define IOT_SERVICES_METRICS_FAKE_METRICS_RECORDER_H_

#include <memory>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "iot_services/metrics/metrics_recorder.h"

namespace ondrel {

class FakeMetricsRecorder : public MetricsRecorder {
 public:
  struct TimeSample {
    std::string name;
    int64_t sample_ms, min_ms, max_ms;
    int buckets;
  };

  FakeMetricsRecorder() { SetInstance(this); }
  ~FakeMetricsRecorder() override { SetInstance(nullptr); }

  std::unique_ptr<EventBuilder> CreateEventBuilder(
      const std::string& name) override {
    return CreateIotEventBuilder(name);
  }

  // Keeps the builder's name and its event.
  void RecordQuilloEvent(std::unique_ptr<EventBuilder> builder) override {
    base::AutoLock lock(lock_);
    events_.push_back(builder->GetName());
    if (std::unique_ptr<QuilloEventProto> event = builder->Release())
      quillo_events_.push_back(*event);
  }

  void RecordHistogramTime(const std::string& name, int32_t sample,
                           int32_t min, int32_t max,
                           int32_t buckets) override {
    base::AutoLock lock(lock_);
    samples_.push_back({name, sample, min, max, buckets});
  }
  void RecordHistogramCount(const std::string& name, int32_t, int32_t,
                            int32_t, int32_t) override {
    Histogram(name);
  }
  void RecordHistogramCountRepeated(const std::string& name, int32_t,
                                    int32_t, int32_t, int32_t,
                                    int32_t) override {
    Histogram(name);
  }
  void RecordHistogramEnum(const std::string& name, int32_t,
                           int32_t) override {
    Histogram(name);
  }
  void RecordHistogramSparse(const std::string& name, int32_t) override {
    Histogram(name);
  }

  // Names of recorded device events, in order.
  std::vector<std::string> events() const {
    base::AutoLock lock(lock_);
    return events_;
  }
  // The recorded device events themselves, in order.
  std::vector<QuilloEventProto> quillo_events() const {
    base::AutoLock lock(lock_);
    return quillo_events_;
  }
  // Time samples, in order.
  std::vector<TimeSample> samples() const {
    base::AutoLock lock(lock_);
    return samples_;
  }
  // Names of the other histogram samples, in order.
  std::vector<std::string> histograms() const {
    base::AutoLock lock(lock_);
    return histograms_;
  }

 private:
  void Histogram(const std::string& name) {
    base::AutoLock lock(lock_);
    histograms_.push_back(name);
  }

  mutable base::Lock lock_;
  std::vector<TimeSample> samples_;
  std::vector<std::string> events_;
  std::vector<std::string> histograms_;
  std::vector<QuilloEventProto> quillo_events_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_METRICS_FAKE_METRICS_RECORDER_H_
