// Where a HistogramSnapshotManager sends the deltas it takes, typically a
// log under construction.

#ifndef BASE_METRICS_HISTOGRAM_FLATTENER_H_
#define BASE_METRICS_HISTOGRAM_FLATTENER_H_

#include "base/metrics/histogram_base.h"
#include "base/metrics/histogram_samples.h"

namespace base {

class HistogramFlattener {
 public:
  virtual ~HistogramFlattener() = default;

  // |snapshot| holds the samples |histogram| gained since its last delta;
  // it has samples, or (rarely, after a race with an add) only a sum.
  virtual void RecordDelta(const HistogramBase& histogram,
                           const HistogramSamples& snapshot) = 0;
};

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_FLATTENER_H_
