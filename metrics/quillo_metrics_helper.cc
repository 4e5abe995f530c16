#include "metrics/quillo_metrics_helper.h"

#include "base/metrics/user_metrics.h"
#include "base/no_destructor.h"

namespace ondrel {
namespace {

class Helper : public QuilloMetricsHelper {};

}  // namespace

// static
QuilloMetricsHelper* QuilloMetricsHelper::GetInstance() {
  static base::NoDestructor<Helper> instance;
  return instance.get();
}

void QuilloMetricsHelper::RecordSimpleAction(const std::string& action) {
  base::RecordComputedAction(action);
}

}  // namespace ondrel
