#include "base/metrics/histogram_snapshot_manager.h"

#include <memory>

#include "base/metrics/histogram_samples.h"

namespace base {

HistogramSnapshotManager::HistogramSnapshotManager(
    HistogramFlattener* flattener)
    : flattener_(flattener) {}

HistogramSnapshotManager::~HistogramSnapshotManager() = default;

void HistogramSnapshotManager::PrepareDeltas(
    const std::vector<HistogramBase*>& histograms, int32_t required_flags,
    int32_t excluded_flags) {
  for (HistogramBase* histogram : histograms) {
    const int32_t flags = histogram->flags();
    if ((flags & required_flags) != required_flags ||
        (flags & excluded_flags) != 0) {
      continue;
    }
    std::unique_ptr<HistogramSamples> delta = histogram->SnapshotDelta();
    // A sum alone is passed on too: an add that raced with the previous
    // delta may have left its count there and its sum here.
    if (delta->TotalCount() == 0 && delta->sum() == 0) continue;
    flattener_->RecordDelta(*histogram, *delta);
  }
}

}  // namespace base
