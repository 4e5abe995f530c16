/*
 * Turns the events of a log queue into histogram samples. Sizes and counts are brought into the
 * range of int before they are recorded, and percentages are worked out in 64 bits, with an empty
 * total recorded as 0 rather than dividing by zero.
 */
#include "components/metrics/log_queue_metrics.h"

#include <algorithm>
#include <cstdint>

#include "base/metrics/histogram_functions.h"

namespace ondrel {

const base::Feature kRecordLastUnsentLogMetadataMetrics{
    "RecordLastUnsentLogMetadataMetrics", base::FEATURE_DISABLED_BY_DEFAULT};

void LogQueueMetrics::RecordReadStatus(ReadStatus status) {}

void LogQueueMetrics::RecordCompressionRatio(size_t compressed_size,
                                             size_t original_size) {
  // 300 bytes out of 1200 give 25. The result can pass 100, since gzip adds a header and trailer
  // that outweigh the savings on tiny input.
  const int ratio =
      original_size == 0
          ? 0
          : static_cast<int>(100 * static_cast<uint64_t>(compressed_size) /
                             original_size);
  base::UmaHistogramPercentage("KPX.ProtoCompressionRatio", ratio);
}

void LogQueueMetrics::RecordDroppedLogSize(size_t size) {
  base::UmaHistogramCounts1M(
      "KPX.UnsentLogs.DroppedSize",
      static_cast<int>(std::min<size_t>(size, INT32_MAX)));
}

void LogQueueMetrics::RecordDroppedLogsNum(int count) {
  base::UmaHistogramCounts1M("KPX.UnsentLogs.Dropped", count);
}

void LogQueueMetrics::RecordLastUnsentLogMetadataMetrics(
    int unsent_samples_count, int sent_samples_count,
    int persisted_size_in_kb) {
  // The values come from the preference file, so negative ones are possible; the sent total, for
  // example, wraps. One bad value suppresses all four histograms.
  if (!base::FeatureList::IsEnabled(kRecordLastUnsentLogMetadataMetrics) ||
      unsent_samples_count < 0 || sent_samples_count < 0 ||
      persisted_size_in_kb < 0) {
    return;
  }
  base::UmaHistogramCounts100000("KPX.UnsentLogs.UnsentCount",
                                 unsent_samples_count);
  base::UmaHistogramCounts1M("KPX.UnsentLogs.SentCount", sent_samples_count);
  base::UmaHistogramCustomCounts("KPX.UnsentLogs.PersistedSizeInKB",
                                 persisted_size_in_kb, 1, 10000, 50);
  // Two large int counts could overflow when added, so the sum is taken in 64 bits. With 30 unsent
  // and 90 sent the share is 3000 / 120 = 25.
  const int64_t total =
      static_cast<int64_t>(unsent_samples_count) + sent_samples_count;
  base::UmaHistogramPercentage(
      "KPX.UnsentLogs.UnsentPercentage",
      total == 0
          ? 0
          : static_cast<int>(int64_t{unsent_samples_count} * 100 / total));
}

}  // namespace ondrel
