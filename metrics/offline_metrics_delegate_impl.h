// The dock's reporting policy: a build without a release channel, or on a
// test channel, always reports; a release build ("stable-channel") follows
// the user's opt-in. Logs are kept for the tablet, never sent by the dock.

#ifndef METRICS_OFFLINE_METRICS_DELEGATE_IMPL_H_
#define METRICS_OFFLINE_METRICS_DELEGATE_IMPL_H_

#include <memory>

#include "components/metrics/offline_metrics_delegate.h"

namespace ondrel {

class QuilloSysInfo;

// |sys_info| is not owned and outlives the delegate.
std::unique_ptr<OfflineMetricsDelegate> CreateOfflineMetricsDelegate(
    QuilloSysInfo* sys_info);

}  // namespace ondrel

#endif  // METRICS_OFFLINE_METRICS_DELEGATE_IMPL_H_
