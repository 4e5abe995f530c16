// What a log queue records about itself.

#ifndef COMPONENTS_METRICS_LOG_QUEUE_METRICS_H_
#define COMPONENTS_METRICS_LOG_QUEUE_METRICS_H_

#include <cstddef>
#include <cstdint>

#include "base/feature_list.h"

namespace ondrel {

// Records the unsent-log metadata of the previous run at start-up.
extern const base::Feature kRecordLastUnsentLogMetadataMetrics;

class LogQueueMetrics {
 public:
  // Outcome of reading a persisted list.
  enum class ReadStatus {
    kSuccess = 0,
    kListEmpty = 1,
    kCorruptEntry = 5,
  };

  virtual ~LogQueueMetrics() = default;

  // Read outcomes are not recorded.
  virtual void RecordReadStatus(ReadStatus status);
  // "KPX.ProtoCompressionRatio": compressed bytes per 100 uncompressed.
  virtual void RecordCompressionRatio(size_t compressed_size,
                                      size_t original_size);
  // "KPX.UnsentLogs.DroppedSize", bytes of one log dropped by a trim.
  virtual void RecordDroppedLogSize(size_t size);
  // "KPX.UnsentLogs.Dropped", logs one trim dropped.
  virtual void RecordDroppedLogsNum(int count);
  // The persisted metadata of the previous run, under the feature above.
  virtual void RecordLastUnsentLogMetadataMetrics(int unsent_samples_count,
                                                  int sent_samples_count,
                                                  int persisted_size_in_kb);
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_LOG_QUEUE_METRICS_H_
