// MetricsLogger: the client object through which a component records named
// metric events. Callable from any sequence; events beyond the logger's
// rate filter are dropped silently.

#ifndef IOT_SERVICES_METRICS_METRICS_LOGGER_H_
#define IOT_SERVICES_METRICS_METRICS_LOGGER_H_

#include <cstdint>
#include <string>

namespace ondrel {

class MetricsLogger {
 public:
  virtual ~MetricsLogger() = default;

  // One named event without a value.
  virtual void RecordEvent(const std::string& event_name) = 0;
  // One named event with an integer value.
  virtual void RecordEventWithValue(const std::string& event_name,
                                    int32_t value) = 0;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_METRICS_METRICS_LOGGER_H_
