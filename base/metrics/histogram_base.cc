/*
 * Implements the snapshot and delta steps shared by the histogram types, over two sample stores
 * that derived classes supply. Samples start as unlogged and move to logged when a delta is taken,
 * so both stores together hold the full record. The methods that read or move them share one lock.
 */
#include "base/metrics/histogram_base.h"

#include <algorithm>

#include "base/log_rate_limiter.h"
#include "base/metrics/histogram_samples.h"
#include "base/no_destructor.h"

namespace base {

namespace internal {

bool ShouldLogRefusal(size_t* held_back) {
  static NoDestructor<LogRateLimiter> limiter(kRefusalLogInterval);
  return limiter->ShouldLog(held_back);
}

}  // namespace internal

const char* HistogramTypeToString(HistogramType type) {
  switch (type) {
    case HISTOGRAM:
      return "HISTOGRAM";
    case LINEAR_HISTOGRAM:
      return "LINEAR_HISTOGRAM";
    case BOOLEAN_HISTOGRAM:
      return "BOOLEAN_HISTOGRAM";
    case SPARSE_HISTOGRAM:
      return "SPARSE_HISTOGRAM";
    case DUMMY_HISTOGRAM:
      return "DUMMY_HISTOGRAM";
  }
  return "UNKNOWN";
}

// static
HistogramBase::Sample HistogramBase::SaturatedSample(int64_t value) {
  // Clamps while still in 64 bits, so 3,000,000,000 becomes 2,147,483,647 instead of wrapping to a
  // negative sample.
  return static_cast<Sample>(
      std::clamp<int64_t>(value, std::numeric_limits<Sample>::min(),
                          std::numeric_limits<Sample>::max()));
}

HistogramBase::HistogramBase(std::string_view name) : name_(name) {}

HistogramBase::~HistogramBase() = default;

void HistogramBase::SetFlags(int32_t flags) {
  // An atomic OR, so concurrent callers cannot lose each other's bits.
  flags_.fetch_or(flags, std::memory_order_relaxed);
}

std::unique_ptr<HistogramSamples> HistogramBase::SnapshotSamples() const {
  // Without the lock, a delta could move samples after the logged store was read and before the
  // unlogged one was, and they would be missing from the total.
  AutoLock lock(snapshot_lock_);
  std::unique_ptr<HistogramSamples> samples = logged_samples().CreateEmpty();
  samples->Add(logged_samples());
  samples->Add(unlogged_samples());
  return samples;
}

std::unique_ptr<HistogramSamples> HistogramBase::SnapshotUnloggedSamples()
    const {
  AutoLock lock(snapshot_lock_);
  std::unique_ptr<HistogramSamples> samples = unlogged_samples().CreateEmpty();
  samples->Add(unlogged_samples());
  return samples;
}

void HistogramBase::MarkSamplesAsLogged(const HistogramSamples& samples) {
  AutoLock lock(snapshot_lock_);
  // Counter by counter, so adds made since the snapshot stay unlogged.
  unlogged_samples().Subtract(samples);
  logged_samples().Add(samples);
}

std::unique_ptr<HistogramSamples> HistogramBase::SnapshotDelta() {
  AutoLock lock(snapshot_lock_);
  std::unique_ptr<HistogramSamples> delta = unlogged_samples().Extract();
  logged_samples().Add(*delta);
  return delta;
}

}  // namespace base
