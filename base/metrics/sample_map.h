// The sample store of sparse histograms: one counter per distinct value,
// created on the value's first sample.

#ifndef BASE_METRICS_SAMPLE_MAP_H_
#define BASE_METRICS_SAMPLE_MAP_H_

#include <atomic>
#include <map>
#include <memory>
#include <shared_mutex>

#include "base/metrics/histogram_samples.h"

namespace base {

// Adding to a value seen before takes only a shared lock and an atomic
// add; the first sample of a value takes the exclusive lock to insert it.
class SampleMap final : public HistogramSamples {
 public:
  SampleMap();
  ~SampleMap() override;

  void AddCount(HistogramBase::Sample value,
                HistogramBase::Count count) override;
  HistogramBase::Count GetCount(HistogramBase::Sample value) const override;
  // Iterates over a copy taken when it is made, so adds may go on meanwhile.
  std::unique_ptr<SampleCountIterator> Iterator() const override;
  std::unique_ptr<HistogramSamples> CreateEmpty() const override;
  std::unique_ptr<HistogramSamples> Extract() override;

 protected:
  bool AddSubtractImpl(SampleCountIterator* iter, Operator op) override;

 private:
  std::atomic<HistogramBase::Count>& CounterFor(HistogramBase::Sample value);

  mutable std::shared_mutex lock_;
  // Nodes of a std::map never move, so a counter found under the shared
  // lock stays valid while another value is inserted.
  std::map<HistogramBase::Sample, std::atomic<HistogramBase::Count>> counts_;
};

}  // namespace base

#endif  // BASE_METRICS_SAMPLE_MAP_H_
