/*
 * Supplies a single shared histogram object that agrees to any construction arguments.
 */
#include "base/metrics/dummy_histogram.h"

namespace base {

// static
DummyHistogram* DummyHistogram::GetInstance() {
  // Built on the first call, thread-safely, and never deleted, so the pointer stays valid.
  static DummyHistogram* const instance = new DummyHistogram();
  return instance;
}

DummyHistogram::DummyHistogram() : HistogramBase("dummy_histogram") {}

HistogramType DummyHistogram::GetHistogramType() const {
  return DUMMY_HISTOGRAM;
}

bool DummyHistogram::HasConstructionArguments(
    Sample expected_min, Sample expected_max,
    size_t expected_bucket_count) const {
  return true;
}

}  // namespace base
