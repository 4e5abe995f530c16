// Checks in tests what histograms recorded while the tester existed.
//
// The tester snapshots every registered histogram when it is made and
// compares against that, so samples recorded earlier (by other tests of the
// same process) do not count. It never takes deltas, so the metrics
// service's view of the histograms is left alone.

#ifndef BASE_TEST_METRICS_HISTOGRAM_TESTER_H_
#define BASE_TEST_METRICS_HISTOGRAM_TESTER_H_

#include <map>
#include <memory>
#include <ostream>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "base/metrics/histogram_base.h"
#include "base/metrics/histogram_samples.h"

namespace base {

// One non-empty bucket: its lower bound and how many samples it got.
struct Bucket {
  HistogramBase::Sample min;
  HistogramBase::Count count;

  bool operator==(const Bucket& other) const = default;
};

void PrintTo(const Bucket& bucket, std::ostream* os);

class HistogramTester {
 public:
  HistogramTester();
  HistogramTester(const HistogramTester&) = delete;
  HistogramTester& operator=(const HistogramTester&) = delete;
  ~HistogramTester();

  // Exactly |expected_count| samples, all in the bucket of |sample|. Fails
  // when the histogram does not exist.
  void ExpectUniqueSample(
      std::string_view name, HistogramBase::Sample sample,
      HistogramBase::Count expected_count,
      std::source_location location = std::source_location::current()) const;

  // |expected_count| samples in the bucket of |sample|; a histogram that
  // does not exist has none.
  void ExpectBucketCount(
      std::string_view name, HistogramBase::Sample sample,
      HistogramBase::Count expected_count,
      std::source_location location = std::source_location::current()) const;

  // |expected_count| samples in all; a missing histogram has none.
  void ExpectTotalCount(
      std::string_view name, HistogramBase::Count expected_count,
      std::source_location location = std::source_location::current()) const;

  // The non-empty buckets since the tester was made, ascending; empty
  // for a missing histogram.
  std::vector<Bucket> GetAllSamples(std::string_view name) const;
  HistogramBase::Count GetBucketCount(std::string_view name,
                                      HistogramBase::Sample sample) const;
  HistogramBase::Count GetTotalCount(std::string_view name) const;

  // The samples since the tester was made; null for a missing histogram.
  std::unique_ptr<HistogramSamples> GetHistogramSamplesSinceCreation(
      std::string_view name) const;

 private:
  std::map<std::string, std::unique_ptr<HistogramSamples>, std::less<>>
      samples_at_creation_;
};

}  // namespace base

#endif  // BASE_TEST_METRICS_HISTOGRAM_TESTER_H_
