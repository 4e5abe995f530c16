// One sample that another program on the device recorded in the shared
// metrics sample file: a crash, a histogram sample or a user action.

#ifndef COMPONENTS_METRICS_METRIC_SAMPLE_H_
#define COMPONENTS_METRICS_METRIC_SAMPLE_H_

#include <memory>
#include <string>

namespace ondrel {

class MetricSample {
 public:
  enum Kind {
    CRASH = 0,
    HISTOGRAM = 1,
    LINEAR_HISTOGRAM = 2,
    SPARSE_HISTOGRAM = 3,
    USER_ACTION = 4,
  };

  MetricSample(const MetricSample&) = delete;
  MetricSample& operator=(const MetricSample&) = delete;
  ~MetricSample();

  static std::unique_ptr<MetricSample> CrashSample(const std::string& name);
  static std::unique_ptr<MetricSample> HistogramSample(const std::string& name,
                                                       int sample, int min,
                                                       int max,
                                                       int bucket_count);
  static std::unique_ptr<MetricSample> LinearHistogramSample(
      const std::string& name, int sample, int max);
  static std::unique_ptr<MetricSample> SparseHistogramSample(
      const std::string& name, int sample);
  static std::unique_ptr<MetricSample> UserActionSample(
      const std::string& name);

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  // Each accessor below is valid only for the kinds it names; asking
  // another kind is a programming error that ends the process.
  int Sample() const;       // the three histogram kinds
  int Min() const;          // HISTOGRAM
  int Max() const;          // HISTOGRAM, LINEAR_HISTOGRAM
  int BucketCount() const;  // HISTOGRAM

 private:
  MetricSample(Kind kind, const std::string& name, int sample, int min, int max,
               int bucket_count);

  const Kind kind_;
  const std::string name_;
  const int sample_;
  const int min_;
  const int max_;
  const int bucket_count_;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_METRIC_SAMPLE_H_
