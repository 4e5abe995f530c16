/*
 * Unpacks a gzip-compressed metrics log, parses it as a protobuf and writes the fields that are
 * set as one line of text.
 */
#include "testing/dockd/usage_log_summary.h"

#include "base/strings/string_number_conversions.h"
#include "components/metrics/compression_utils.h"
#include "protos/metrics/usage_metrics_log.pb.h"

namespace ondrel::testing {

std::string SummarizeUsageLog(const std::string& compressed) {
  std::string serialized;
  ::metrics::GlentUserMetricsExtension log;
  // The order matters: GzipUncompress() fills serialized before ParseFromString() reads it. A
  // failure of either gives the same unreadable line.
  if (!GzipUncompress(compressed, &serialized) ||
      !log.ParseFromString(serialized)) {
    return "usage_log { unreadable }";
  }
  std::string text = "usage_log {";
  if (log.has_session_id())
    text += " session_id: " + base::NumberToString(log.session_id());
  const ::metrics::SystemProfileProto::Stability& stability =
      log.system_profile().stability();
  std::string counts;
  if (stability.has_launch_count())
    counts +=
        " launch_count: " + base::NumberToString(stability.launch_count());
  if (stability.has_crash_count())
    counts += " crash_count: " + base::NumberToString(stability.crash_count());
  if (stability.has_incomplete_session_end_count()) {
    counts += " incomplete_session_end_count: " +
              base::NumberToString(stability.incomplete_session_end_count());
  }
  // Counts are gathered apart so that a log without them shows no empty stability braces. A launch
  // count of 1 alone adds " stability { launch_count: 1 }".
  if (!counts.empty()) text += " stability {" + counts + " }";
  return text + " }";
}

}  // namespace ondrel::testing
