/*
 * Compares histograms with a baseline taken at construction. Every query goes through
 * GetHistogramSamplesSinceCreation, which takes a fresh snapshot and subtracts the baseline, so
 * the tester keeps no running counts and can be asked repeatedly while a test records more. The
 * Expect methods turn a wrong count into a test failure at the caller's line, while the Get
 * methods just return what they find.
 */
#include "base/test/metrics/histogram_tester.h"

#include "base/metrics/statistics_recorder.h"
#include "gtest/gtest.h"

namespace base {

// GoogleTest finds this overload by the argument's namespace and uses it to show buckets in
// failure messages.
void PrintTo(const Bucket& bucket, std::ostream* os) {
  *os << "Bucket(" << bucket.min << ", " << bucket.count << ")";
}

HistogramTester::HistogramTester() {
  for (HistogramBase* histogram : StatisticsRecorder::GetHistograms()) {
    samples_at_creation_.emplace(histogram->histogram_name(),
                                 histogram->SnapshotSamples());
  }
}

HistogramTester::~HistogramTester() = default;

std::unique_ptr<HistogramSamples>
HistogramTester::GetHistogramSamplesSinceCreation(std::string_view name) const {
  // Looked up on each call, so a histogram first registered after the tester was made is found
  // too.
  HistogramBase* histogram = StatisticsRecorder::FindHistogram(name);
  if (!histogram) return nullptr;
  std::unique_ptr<HistogramSamples> samples = histogram->SnapshotSamples();
  auto it = samples_at_creation_.find(name);
  // With 2 samples at creation and 3 now, 1 remains. A histogram without a baseline did not exist
  // then, so its whole snapshot counts.
  if (it != samples_at_creation_.end()) samples->Subtract(*it->second);
  return samples;
}

void HistogramTester::ExpectUniqueSample(std::string_view name,
                                         HistogramBase::Sample sample,
                                         HistogramBase::Count expected_count,
                                         std::source_location location) const {
  std::unique_ptr<HistogramSamples> samples =
      GetHistogramSamplesSinceCreation(name);
  if (!samples) {
    // The location comes from a default argument, evaluated at the call, so the failure names the
    // test's line and not this one. It is non-fatal: the test goes on, hence the return before the
    // null samples are used.
    ADD_FAILURE_AT(location.file_name(), location.line())
        << "Histogram \"" << name << "\" does not exist.";
    return;
  }
  HistogramBase::Count in_bucket = samples->GetCount(sample);
  HistogramBase::Count total = samples->TotalCount();
  // Both counts are needed. With 5 and 9 recorded and one sample of 5 expected, the bucket holds 1
  // as wanted, but the total of 2 reveals the other.
  if (in_bucket != expected_count || total != expected_count) {
    ADD_FAILURE_AT(location.file_name(), location.line())
        << "Histogram \"" << name << "\": expected " << expected_count
        << " samples, all of " << sample << "; got " << in_bucket
        << " in its bucket and " << total << " in all.";
  }
}

void HistogramTester::ExpectBucketCount(std::string_view name,
                                        HistogramBase::Sample sample,
                                        HistogramBase::Count expected_count,
                                        std::source_location location) const {
  // GetBucketCount gives 0 for a missing histogram, so expecting 0 passes whether or not the
  // histogram exists.
  HistogramBase::Count actual = GetBucketCount(name, sample);
  if (actual != expected_count) {
    ADD_FAILURE_AT(location.file_name(), location.line())
        << "Histogram \"" << name << "\": expected " << expected_count
        << " samples in the bucket of " << sample << "; got " << actual << ".";
  }
}

void HistogramTester::ExpectTotalCount(std::string_view name,
                                       HistogramBase::Count expected_count,
                                       std::source_location location) const {
  HistogramBase::Count actual = GetTotalCount(name);
  if (actual != expected_count) {
    ADD_FAILURE_AT(location.file_name(), location.line())
        << "Histogram \"" << name << "\": expected " << expected_count
        << " samples in all; got " << actual << ".";
  }
}

std::vector<Bucket> HistogramTester::GetAllSamples(
    std::string_view name) const {
  std::vector<Bucket> buckets;
  std::unique_ptr<HistogramSamples> samples =
      GetHistogramSamplesSinceCreation(name);
  if (!samples) return buckets;
  for (auto it = samples->Iterator(); !it->Done(); it->Next()) {
    HistogramBase::Sample min;
    int64_t max;
    HistogramBase::Count count;
    it->Get(&min, &max, &count);
    // The upper bound is dropped; a bucket is identified by its lower bound alone.
    buckets.push_back({min, count});
  }
  return buckets;
}

HistogramBase::Count HistogramTester::GetBucketCount(
    std::string_view name, HistogramBase::Sample sample) const {
  std::unique_ptr<HistogramSamples> samples =
      GetHistogramSamplesSinceCreation(name);
  return samples ? samples->GetCount(sample) : 0;
}

HistogramBase::Count HistogramTester::GetTotalCount(
    std::string_view name) const {
  std::unique_ptr<HistogramSamples> samples =
      GetHistogramSamplesSinceCreation(name);
  return samples ? samples->TotalCount() : 0;
}

}  // namespace base
