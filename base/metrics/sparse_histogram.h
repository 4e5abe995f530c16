// A histogram with one bucket per distinct value, for values spread too
// thinly for fixed buckets (hashes, codes). Samples are not clamped.

#ifndef BASE_METRICS_SPARSE_HISTOGRAM_H_
#define BASE_METRICS_SPARSE_HISTOGRAM_H_

#include <string_view>

#include "base/metrics/histogram_base.h"
#include "base/metrics/sample_map.h"

namespace base {

class SparseHistogram final : public HistogramBase {
 public:
  // Thread-safe; the same object for a name. A name taken by a histogram
  // of another type logs and yields the dummy histogram.
  static HistogramBase* FactoryGet(std::string_view name, int32_t flags);

  ~SparseHistogram() override;

  HistogramType GetHistogramType() const override;
  bool HasConstructionArguments(Sample expected_min, Sample expected_max,
                                size_t expected_bucket_count) const override;
  void AddCount(Sample value, int count) override;

 protected:
  HistogramSamples& unlogged_samples() override { return unlogged_; }
  HistogramSamples& logged_samples() override { return logged_; }
  const HistogramSamples& unlogged_samples() const override {
    return unlogged_;
  }
  const HistogramSamples& logged_samples() const override { return logged_; }

 private:
  explicit SparseHistogram(std::string_view name);

  SampleMap unlogged_;
  SampleMap logged_;
};

}  // namespace base

#endif  // BASE_METRICS_SPARSE_HISTOGRAM_H_
