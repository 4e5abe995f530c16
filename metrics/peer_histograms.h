// PeerHistograms: the histograms that other processes name. The daemon's
// components reach the histogram store through the metrics receiver, and
// other programs of the device through the shared sample file; both hand
// over names and construction arguments that this process must not trust.
//
// Every call names its source (EventSource): the daemon's own loggers, the
// processes of another user, the shared sample file. Arguments are
// computed in 64 bits (an enumeration's boundary + 1 never overflows),
// bucket counts are capped, and a name already taken by another type or
// other arguments yields the dummy histogram, which drops its samples. So
// does, for any source but the daemon's own, a name the daemon records
// itself: one on its list (IsOwnHistogramName), which covers names it has
// not recorded yet, or one whose histogram the daemon's code made without
// this object. The number of names that may be created this way for other
// sources is capped, in all and for each source, so a peer cannot make
// the process keep an unbounded number of histograms nor take every name
// for the others. A sparse histogram keeps a counter for every distinct value
// it ever saw, so the distinct values peers add are capped as well, per
// histogram and over all of them. Every histogram made here is marked for
// the usage log, and every histogram handed out here (made here or by the
// daemon itself) is marked as one other processes add to: a usage log
// takes its delta only while the log has room left (MetricsService).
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
#include <unordered_map>
#include <unordered_set>

#include "base/memory/ref_counted.h"
#include "base/metrics/histogram_base.h"
#include "base/synchronization/lock.h"
#include "metrics/event_source.h"

namespace ondrel {

class PeerHistograms : public base::RefCountedThreadSafe<PeerHistograms> {
 public:
  // Names that may be created through this object for sources other than
  // the daemon's own (whose names are those of its code), and for each one.
  static constexpr size_t kMaxNames = 1000;
  static constexpr size_t kMaxNamesPerSource = kMaxNames / 4;
  // Larger bucket counts are cut to this.
  static constexpr int64_t kMaxBuckets = 1000;
  // Distinct values peers may add to one sparse histogram (like the bucket
  // cap), and to all of them together (each costs about 200 bytes for the
  // process's life, so at most about 2 MB).
  static constexpr size_t kMaxSparseValuesPerHistogram = 1000;
  static constexpr size_t kMaxSparseValues = 10000;

  struct SparseLimits {
    size_t per_histogram = kMaxSparseValuesPerHistogram;
    size_t total = kMaxSparseValues;
  };

  explicit PeerHistograms(size_t max_names = kMaxNames,
                          size_t max_names_per_source = kMaxNamesPerSource);
  PeerHistograms(size_t max_names, SparseLimits sparse_limits);
  PeerHistograms(const PeerHistograms&) = delete;
  PeerHistograms& operator=(const PeerHistograms&) = delete;

  // The histogram to add a sample of |source| to; the dummy when none can
  // be had. Time histograms are exponential over milliseconds. A call that
  // names no source is another process's that cannot be told.
  base::HistogramBase* Exponential(
      const std::string& name, int32_t min, int32_t max, int64_t buckets,
      EventSource source = EventSource::UnknownProcess());
  base::HistogramBase* Linear(
      const std::string& name, int32_t min, int32_t max, int64_t buckets,
      EventSource source = EventSource::UnknownProcess());
  // Values 0 to boundary - 1: linear (1, boundary, boundary + 1).
  base::HistogramBase* Enumeration(
      const std::string& name, int32_t boundary,
      EventSource source = EventSource::UnknownProcess());
  // Samples of peers go through AddSparse, which bounds what they keep.
  base::HistogramBase* Sparse(
      const std::string& name,
      EventSource source = EventSource::UnknownProcess());
  // Adds |sample| to the sparse histogram |name| unless it is a value the
  // histogram does not keep yet and the limits are reached: then it is
  // dropped with an ERROR naming the histogram (the first, then one per
  // 1000 drops). Values already kept go on counting.
  void AddSparse(const std::string& name, int32_t sample,
                 EventSource source = EventSource::UnknownProcess());

  // Whether a bucketed histogram with these arguments can take samples of
  // |source|: the name is not the daemon's own (but for its own source),
  // the arguments pass the store's inspection (after the bucket cap) and an
  // existing histogram of the name has the same type and normalised
  // arguments. No log line.
  bool Fits(const std::string& name, base::HistogramType type, int32_t min,
            int32_t max, int64_t buckets,
            EventSource source = EventSource::UnknownProcess()) const;

  // Names created for sources other than the daemon's own.
  size_t names_created() const;

 private:
  friend class base::RefCountedThreadSafe<PeerHistograms>;
  ~PeerHistograms();

  // A histogram a peer names: its type and, unless sparse, its arguments.
  struct Request {
    const std::string& name;
    base::HistogramType type;
    int32_t min;
    int32_t max;
    int64_t buckets;
    EventSource source;
  };

  // Why a histogram of |request| cannot take samples; empty when it can
  // (the arguments of a sparse one do not count).
  std::string MismatchLocked(const Request& request) const;
  // Why |request| may not create its name; empty when it may.
  std::string NoRoomLocked(const Request& request) const;
  // The histogram of |request|; the dummy, with an ERROR (the first, then
  // one per 1000), when the name is taken by another type or other
  // arguments or the arguments are not valid.
  template <typename Create>
  base::HistogramBase* GetOrCreate(const Request& request, Create create);
  template <typename Create>
  base::HistogramBase* GetOrCreateLocked(const Request& request,
                                         Create create);
  // Whether |histogram| may count |sample|: a value it keeps already, or a
  // new one within the limits (then it is kept from now on).
  bool KeepSparseValueLocked(const base::HistogramBase* histogram,
                             int32_t sample);

  const size_t max_names_;
  const size_t max_names_per_source_;
  const SparseLimits sparse_limits_;
  mutable base::Lock lock_;
  // The rest is guarded by |lock_|; the *Locked methods expect it held.
  // The names created here (a histogram of another name that exists was
  // made by the daemon's code) and how many for each source but the
  // daemon's own, and for all of those.
  std::unordered_set<std::string> created_;
  std::unordered_map<int64_t, size_t> names_per_source_;
  size_t names_created_ = 0;
  // The values peers added to each sparse histogram (histograms live as
  // long as the process), and how many there are in all.
  std::unordered_map<const base::HistogramBase*, std::unordered_set<int32_t>>
      sparse_values_;
  size_t sparse_value_count_ = 0;
  std::atomic<int> refusals_{0};
  std::atomic<int> sparse_refusals_{0};
  std::atomic<int> mismatches_{0};
};

}  // namespace ondrel

#endif  // METRICS_PEER_HISTOGRAMS_H_
