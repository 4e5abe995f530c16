// The common face of every histogram: a named store of int32 samples that
// any thread may add to, and that the metrics service reads as deltas.
//
// Histograms are made by their factories (histogram.h, sparse_histogram.h),
// registered with the StatisticsRecorder and live until the process ends,
// so pointers to them never dangle.

#ifndef BASE_METRICS_HISTOGRAM_BASE_H_
#define BASE_METRICS_HISTOGRAM_BASE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "base/synchronization/lock.h"
#include "base/time/time.h"

namespace base {

class HistogramSamples;

enum HistogramType {
  HISTOGRAM,
  LINEAR_HISTOGRAM,
  BOOLEAN_HISTOGRAM,
  SPARSE_HISTOGRAM,
  DUMMY_HISTOGRAM,
};

const char* HistogramTypeToString(HistogramType type);

namespace internal {

// The factories refuse a histogram with an ERROR (arguments no histogram
// takes, a name taken by another type or other arguments), and a caller
// asks again with every sample: those lines are spaced for the whole
// process, the first and then at most one per this interval, each ending
// with the number held back (LogRateLimiter).
inline constexpr TimeDelta kRefusalLogInterval = TimeDelta::FromSeconds(10);
bool ShouldLogRefusal(size_t* held_back);

}  // namespace internal

class HistogramBase {
 public:
  using Sample = int32_t;
  using Count = int32_t;

  static constexpr Sample kSampleType_MAX = std::numeric_limits<Sample>::max();

  // Flags say which logs a histogram goes into. A stability histogram is
  // also a targeted one, so asking for targeted histograms includes it.
  // kPeerSourceFlag marks a histogram that other processes add samples to:
  // a log takes its delta only while the log has room left for it.
  enum Flags : int32_t {
    kNoFlags = 0,
    kUmaTargetedHistogramFlag = 0x1,
    kUmaStabilityHistogramFlag = kUmaTargetedHistogramFlag | 0x2,
    kPeerSourceFlag = 0x4,
  };

  explicit HistogramBase(std::string_view name);
  HistogramBase(const HistogramBase&) = delete;
  HistogramBase& operator=(const HistogramBase&) = delete;
  virtual ~HistogramBase();

  const std::string& histogram_name() const { return name_; }

  int32_t flags() const { return flags_.load(std::memory_order_relaxed); }
  // ORs |flags| into the current ones; flags are never taken away.
  void SetFlags(int32_t flags);

  virtual HistogramType GetHistogramType() const = 0;

  // Whether the histogram was made with these (already normalised)
  // arguments. Sparse histograms take no arguments and always answer true.
  virtual bool HasConstructionArguments(Sample expected_min,
                                        Sample expected_max,
                                        size_t expected_bucket_count) const = 0;

  void Add(Sample value) { AddCount(value, 1); }
  // Adds |count| samples of |value|; a count below 1 adds nothing.
  virtual void AddCount(Sample value, int count) = 0;
  void AddBoolean(bool value) { Add(value ? 1 : 0); }
  // Adds |time| in whole milliseconds (time histograms) or microseconds,
  // saturated to the sample range rather than wrapped.
  void AddTime(TimeDelta time) { Add(SaturatedSample(time.InMilliseconds())); }
  void AddTimeMicrosecondsGranularity(TimeDelta time) {
    Add(SaturatedSample(time.InMicroseconds()));
  }

  // |value| cut into [INT32_MIN, INT32_MAX].
  static Sample SaturatedSample(int64_t value);

  // Everything recorded so far. Does not disturb the deltas.
  virtual std::unique_ptr<HistogramSamples> SnapshotSamples() const;

  // The samples added since the previous call (everything on the first
  // call). Adds that race with it land in this delta or the next one, never
  // in neither or both.
  virtual std::unique_ptr<HistogramSamples> SnapshotDelta();

  // A delta taken in two steps, for a reader that may leave it for later:
  // the samples SnapshotDelta would hand out now, still counted as not
  // handed out, then MarkSamplesAsLogged with (all of) them once they are
  // taken. Adds that race with the pair land in this delta or the next
  // one. No other delta of the histogram may be taken in between.
  std::unique_ptr<HistogramSamples> SnapshotUnloggedSamples() const;
  void MarkSamplesAsLogged(const HistogramSamples& samples);

 protected:
  // The samples not yet handed out by SnapshotDelta, and those that were.
  virtual HistogramSamples& unlogged_samples() = 0;
  virtual HistogramSamples& logged_samples() = 0;
  virtual const HistogramSamples& unlogged_samples() const = 0;
  virtual const HistogramSamples& logged_samples() const = 0;

 private:
  const std::string name_;
  std::atomic<int32_t> flags_{kNoFlags};
  // Orders snapshots against each other; the add path never takes it.
  mutable Lock snapshot_lock_;
};

}  // namespace base

#endif  // BASE_METRICS_HISTOGRAM_BASE_H_
