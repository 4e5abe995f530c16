// PeerHistograms: the histograms that other processes name. The daemon's
// components reach the histogram store through the metrics receiver, and
// other programs of the device through the shared sample file; both hand
// over names and construction arguments that this process must not trust.
//
// Arguments are computed in 64 bits (an enumeration's boundary + 1 never
// overflows), bucket counts are capped, and a name already taken by another
// type or other arguments yields the dummy histogram, which drops its
// samples. The number of names that may be created this way is capped too,
// so a peer cannot make the process keep an unbounded number of
// histograms. Every histogram made here is marked for the usage log.
//
// Thread-safe and shared: the receiver's path (the recorder, main sequence)
// and the sample file's path (the collector, a pool sequence) hold one
// instance, which lives as long as either.

#ifndef METRICS_PEER_HISTOGRAMS_H_
#define METRICS_PEER_HISTOGRAMS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/metrics/histogram_base.h"
#include "base/synchronization/lock.h"

namespace ondrel {

class PeerHistograms : public base::RefCountedThreadSafe<PeerHistograms> {
 public:
  // Names that may be created through this object.
  static constexpr size_t kMaxNames = 1000;
  // Larger bucket counts are cut to this.
  static constexpr int64_t kMaxBuckets = 1000;

  explicit PeerHistograms(size_t max_names = kMaxNames);
  PeerHistograms(const PeerHistograms&) = delete;
  PeerHistograms& operator=(const PeerHistograms&) = delete;

  // The histogram to add a sample to; the dummy when none can be had. Time
  // histograms are exponential over milliseconds.
  base::HistogramBase* Exponential(const std::string& name, int32_t min,
                                   int32_t max, int64_t buckets);
  base::HistogramBase* Linear(const std::string& name, int32_t min,
                              int32_t max, int64_t buckets);
  // Values 0 to boundary - 1: linear (1, boundary, boundary + 1).
  base::HistogramBase* Enumeration(const std::string& name, int32_t boundary);
  base::HistogramBase* Sparse(const std::string& name);

  // Whether a bucketed histogram with these arguments can take samples:
  // they pass the store's inspection (after the bucket cap) and an existing
  // histogram of the name has the same type and normalised arguments. No
  // log line.
  static bool Fits(const std::string& name, base::HistogramType type,
                   int32_t min, int32_t max, int64_t buckets);

  size_t names_created() const;

 private:
  friend class base::RefCountedThreadSafe<PeerHistograms>;
  ~PeerHistograms();

  template <typename Create>
  base::HistogramBase* GetOrCreate(const std::string& name, Create create);

  const size_t max_names_;
  mutable base::Lock lock_;
  size_t names_created_ = 0;
  std::atomic<int> refusals_{0};
};

}  // namespace ondrel

#endif  // METRICS_PEER_HISTOGRAMS_H_
