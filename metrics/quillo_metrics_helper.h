// QuilloMetricsHelper: the process-wide helper through which components
// record simple named user actions. Actions reach base's user-action
// facility (base/metrics/user_metrics.h), which the metrics service turns
// into user-action entries of the usage log; it may be called from any
// sequence.
//
// Only the simple actions exist so far (the dock's volume control records
// its power-save reports through them); the application and media timings
// come with the rest of the metrics service.

#ifndef METRICS_QUILLO_METRICS_HELPER_H_
#define METRICS_QUILLO_METRICS_HELPER_H_

#include <string>

namespace ondrel {

class QuilloMetricsHelper {
 public:
  // Created on first use, never destroyed.
  static QuilloMetricsHelper* GetInstance();

  QuilloMetricsHelper(const QuilloMetricsHelper&) = delete;
  QuilloMetricsHelper& operator=(const QuilloMetricsHelper&) = delete;

  virtual void RecordSimpleAction(const std::string& action);

 protected:
  QuilloMetricsHelper() = default;
  virtual ~QuilloMetricsHelper() = default;
};

}  // namespace ondrel

#endif  // METRICS_QUILLO_METRICS_HELPER_H_
