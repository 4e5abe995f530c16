// The histogram handed out when a factory call cannot be honoured (bad
// arguments, or a name taken by a histogram of another shape). It drops
// every sample and is not registered, so it never reaches a log.

#ifndef BASE_METRICS_DUMMY_HISTOGRAM_H_
#define BASE_METRICS_DUMMY_HISTOGRAM_H_

#include "base/metrics/histogram_base.h"
#include "base/metrics/sample_map.h"

namespace base {

class DummyHistogram final : public HistogramBase {
 public:
  static DummyHistogram* GetInstance();

  HistogramType GetHistogramType() const override;
  bool HasConstructionArguments(Sample expected_min, Sample expected_max,
                                size_t expected_bucket_count) const override;
  void AddCount(Sample value, int count) override {}

 protected:
  HistogramSamples& unlogged_samples() override { return empty_; }
  HistogramSamples& logged_samples() override { return empty_; }
  const HistogramSamples& unlogged_samples() const override { return empty_; }
  const HistogramSamples& logged_samples() const override { return empty_; }

 private:
  DummyHistogram();

  // Never added to, so every snapshot is empty.
  SampleMap empty_;
};

}  // namespace base

#endif  // BASE_METRICS_DUMMY_HISTOGRAM_H_
