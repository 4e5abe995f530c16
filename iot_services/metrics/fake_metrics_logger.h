// FakeMetricsLogger: a MetricsLogger for tests that keeps every event, in
// order, as "name" or "name=value", instead of sending it to a receiver.
// Like every logger it is the process-wide recorder while it lives.

#ifndef IOT_SERVICES_METRICS_FAKE_METRICS_LOGGER_H_
#define IOT_SERVICES_METRICS_FAKE_METRICS_LOGGER_H_

#include <string>
#include <vector>

#include "iot_services/metrics/metrics_logger.h"

namespace ondrel {

class FakeMetricsLogger : public MetricsLogger {
 public:
  FakeMetricsLogger() = default;

  void RecordEvent(const std::string& event_name) override {
    events_.push_back(event_name);
  }
  void RecordEventWithValue(const std::string& event_name,
                            int32_t value) override {
    events_.push_back(event_name + "=" + std::to_string(value));
  }
  // Device events are kept by name.
  void RecordQuilloEvent(std::unique_ptr<EventBuilder> builder) override {
    events_.push_back(builder->GetName());
  }

  const std::vector<std::string>& events() const { return events_; }
  void Clear() { events_.clear(); }

 private:
  std::vector<std::string> events_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_METRICS_FAKE_METRICS_LOGGER_H_
