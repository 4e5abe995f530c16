/*
 * Builds immutable samples through one factory per kind and guards their numbers on reading. The
 * factories share a private constructor that takes the fields of all kinds, and fill those a kind
 * lacks with 0. The accessors check the kind first, so such a filler ends the process instead of
 * passing for a recorded value.
 */
#include "components/metrics/metric_sample.h"

#include "base/check.h"

namespace ondrel {

MetricSample::MetricSample(Kind kind, const std::string& name, int sample,
                           int min, int max, int bucket_count)
    : kind_(kind),
      name_(name),
      sample_(sample),
      min_(min),
      max_(max),
      bucket_count_(bucket_count) {}

MetricSample::~MetricSample() = default;

std::unique_ptr<MetricSample> MetricSample::CrashSample(
    const std::string& name) {
  // std::make_unique cannot reach the private constructor, hence the plain new here and in the
  // other factories.
  return std::unique_ptr<MetricSample>(
      new MetricSample(CRASH, name, 0, 0, 0, 0));
}

std::unique_ptr<MetricSample> MetricSample::HistogramSample(
    const std::string& name, int sample, int min, int max, int bucket_count) {
  return std::unique_ptr<MetricSample>(
      new MetricSample(HISTOGRAM, name, sample, min, max, bucket_count));
}

std::unique_ptr<MetricSample> MetricSample::LinearHistogramSample(
    const std::string& name, int sample, int max) {
  // The minimum and bucket count are fillers here; Min() and BucketCount() refuse this kind.
  return std::unique_ptr<MetricSample>(
      new MetricSample(LINEAR_HISTOGRAM, name, sample, 0, max, 0));
}

std::unique_ptr<MetricSample> MetricSample::SparseHistogramSample(
    const std::string& name, int sample) {
  return std::unique_ptr<MetricSample>(
      new MetricSample(SPARSE_HISTOGRAM, name, sample, 0, 0, 0));
}

std::unique_ptr<MetricSample> MetricSample::UserActionSample(
    const std::string& name) {
  return std::unique_ptr<MetricSample>(
      new MetricSample(USER_ACTION, name, 0, 0, 0, 0));
}

int MetricSample::Sample() const {
  CHECK(kind_ == HISTOGRAM || kind_ == LINEAR_HISTOGRAM ||
        kind_ == SPARSE_HISTOGRAM);
  return sample_;
}

int MetricSample::Min() const {
  CHECK_EQ(kind_, HISTOGRAM);
  return min_;
}

int MetricSample::Max() const {
  CHECK(kind_ == HISTOGRAM || kind_ == LINEAR_HISTOGRAM);
  return max_;
}

int MetricSample::BucketCount() const {
  CHECK_EQ(kind_, HISTOGRAM);
  return bucket_count_;
}

}  // namespace ondrel
