/*
 * Finds or creates sparse histograms by name and feeds their samples to the unlogged map. The
 * factory looks the name up first, so that a new object is built just for an unknown name, and
 * lets the recorder settle races between creators.
 */
#include "base/metrics/sparse_histogram.h"

#include <memory>

#include "base/log_rate_limiter.h"
#include "base/logging.h"
#include "base/metrics/dummy_histogram.h"
#include "base/metrics/statistics_recorder.h"

namespace base {

// static
HistogramBase* SparseHistogram::FactoryGet(std::string_view name,
                                           int32_t flags) {
  HistogramBase* histogram = StatisticsRecorder::FindHistogram(name);
  if (!histogram) {
    histogram = StatisticsRecorder::RegisterOrDeleteDuplicate(
        std::unique_ptr<HistogramBase>(new SparseHistogram(name)));
  }
  // Checked after registration too, since a racing thread may have registered the name with
  // another type.
  if (histogram->GetHistogramType() != SPARSE_HISTOGRAM) {
    size_t held_back = 0;
    if (internal::ShouldLogRefusal(&held_back)) {
      LOG(ERROR) << "Histogram " << name << " exists as "
                 << HistogramTypeToString(histogram->GetHistogramType())
                 << ", not SPARSE_HISTOGRAM; these samples are dropped"
                 << LogRateLimiter::HeldBack(held_back);
    }
    return DummyHistogram::GetInstance();
  }
  // Applies to a histogram that was found as well as to a new one.
  histogram->SetFlags(flags);
  return histogram;
}

SparseHistogram::SparseHistogram(std::string_view name) : HistogramBase(name) {}

SparseHistogram::~SparseHistogram() = default;

HistogramType SparseHistogram::GetHistogramType() const {
  return SPARSE_HISTOGRAM;
}

// There are no fixed bounds or buckets to compare, so any arguments match.
bool SparseHistogram::HasConstructionArguments(
    Sample expected_min, Sample expected_max,
    size_t expected_bucket_count) const {
  return true;
}

void SparseHistogram::AddCount(Sample value, int count) {
  // Returning early also keeps a zero count from creating a map entry.
  if (count <= 0) return;
  unlogged_.AddCount(value, count);
}

}  // namespace base
