// A recorder for tests: keeps every sample and installs itself while alive.

#ifndef IOT_SERVICES_METRICS_FAKE_METRICS_RECORDER_H_
#define IOT_SERVICES_METRICS_FAKE_METRICS_RECORDER_H_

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

  void RecordTimeHistogram(const std::string& name, int64_t sample_ms,
                           int64_t min_ms, int64_t max_ms,
                           int buckets) override {
    base::AutoLock lock(lock_);
    samples_.push_back({name, sample_ms, min_ms, max_ms, buckets});
  }

  void RecordEvent(const std::string& name) override {
    base::AutoLock lock(lock_);
    events_.push_back(name);
  }

  std::vector<std::string> events() const {
    base::AutoLock lock(lock_);
    return events_;
  }

  std::vector<TimeSample> samples() const {
    base::AutoLock lock(lock_);
    return samples_;
  }

 private:
  mutable base::Lock lock_;
  std::vector<TimeSample> samples_;
  std::vector<std::string> events_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_METRICS_FAKE_METRICS_RECORDER_H_
