// Takes the deltas of a set of histograms and hands each non-empty one to
// a flattener.

#ifndef BASE_METRICS_HISTOGRAM_SNAPSHOT_MANAGER_H_
#define BASE_METRICS_HISTOGRAM_SNAPSHOT_MANAGER_H_

#include <cstdint>
#include <vector>

#include "base/metrics/histogram_base.h"
#include "base/metrics/histogram_flattener.h"

namespace base {

class HistogramSnapshotManager {
 public:
  // |flattener| must outlive the manager.
  explicit HistogramSnapshotManager(HistogramFlattener* flattener);
  HistogramSnapshotManager(const HistogramSnapshotManager&) = delete;
  HistogramSnapshotManager& operator=(const HistogramSnapshotManager&) = delete;
  ~HistogramSnapshotManager();

  // For each histogram, in the given order, that carries every bit of
  // |required_flags| and none of |excluded_flags| (looked at just before
  // its delta is taken): takes its delta and, unless the delta has neither
  // samples nor sum, passes it to the flattener's RecordDelta. Histograms
  // left out keep their samples for a later delta.
  void PrepareDeltas(const std::vector<HistogramBase*>& histograms,
                     int32_t required_flags, int32_t excluded_flags = 0);

 private:
  HistogramFlattener* const flattener_;
};

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_SNAPSHOT_MANAGER_H_
