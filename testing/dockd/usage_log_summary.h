// What the tablet reads out of a usage-metrics log the dock hands over, for
// transcripts and script checks: the session and the stability counts.

#ifndef TESTING_DOCKD_USAGE_LOG_SUMMARY_H_
#define TESTING_DOCKD_USAGE_LOG_SUMMARY_H_

#include <string>

namespace ondrel::testing {

// |compressed| is a Metrics message's payload: one gzip member holding a
// serialised GlentUserMetricsExtension. Returns one line, such as
// "usage_log { session_id: 2 stability { launch_count: 1 crash_count: 1 } }"
// (counts that are not set are left out), or "usage_log { unreadable }".
std::string SummarizeUsageLog(const std::string& compressed);

}  // namespace ondrel::testing

#endif  // TESTING_DOCKD_USAGE_LOG_SUMMARY_H_
