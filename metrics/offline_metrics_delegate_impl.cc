/*
 * Answers the reporting questions from the build type, read at each call, and from fixed choices.
 */
#include "metrics/offline_metrics_delegate_impl.h"

#include "shlib/sys_info/quillo_sys_info.h"

namespace ondrel {
namespace {

class OfflineMetricsDelegateImpl : public OfflineMetricsDelegate {
 public:
  explicit OfflineMetricsDelegateImpl(QuilloSysInfo* sys_info)
      : sys_info_(sys_info) {}

  bool HasReportingDecision() override {
    // Any build other than production counts as decided, engineering builds included.
    return sys_info_->GetBuildType() != QuilloSysInfo::kProductionBuild;
  }
  // Matters only together with HasReportingDecision: a production build also gets true here, yet
  // its opt-in decides.
  bool IsReportingForced() override { return true; }
  bool ShouldReportEphemeralId() override { return false; }
  bool ShouldReportCloudDeviceId() override { return true; }
  bool ShouldSaveLogsLocally() override { return true; }

 private:
  QuilloSysInfo* const sys_info_;
};

}  // namespace

std::unique_ptr<OfflineMetricsDelegate> CreateOfflineMetricsDelegate(
    QuilloSysInfo* sys_info) {
  return std::make_unique<OfflineMetricsDelegateImpl>(sys_info);
}

}  // namespace ondrel
