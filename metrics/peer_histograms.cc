/*
 * Hands out histograms for samples that arrive from other sources and keeps those sources from
 * taking the daemon's own names or filling the store. Each request is checked against the daemon's
 * names and any existing histogram, then, if the name is new, against the limits on names, and
 * only then reaches the store's factory. A refused request gets the dummy histogram, which
 * swallows samples, so callers need no special case. Sparse samples go through one more limit, on
 * distinct values. One lock guards the bookkeeping for names and values.
 */
#include "metrics/peer_histograms.h"

#include <algorithm>

#include "base/logging.h"
#include "base/metrics/dummy_histogram.h"
#include "base/metrics/histogram.h"
#include "base/metrics/sparse_histogram.h"
#include "base/metrics/statistics_recorder.h"
#include "device/clock_source/log_util.h"
#include "metrics/own_histogram_names.h"

namespace ondrel {
namespace {

constexpr int32_t kFlags = base::HistogramBase::kUmaTargetedHistogramFlag;
// One line for the first refusal, then one per this many.
constexpr int kRefusalLogInterval = 1000;

base::HistogramBase* CreateSparse(const std::string& name) {
  return base::SparseHistogram::FactoryGet(name, kFlags);
}

// Negative counts become 0, which the store refuses.
size_t CappedBucketCount(int64_t buckets) {
  // Clamped while still signed: a count of -1 cast straight to size_t would become a huge number.
  return static_cast<size_t>(
      std::clamp<int64_t>(buckets, 0, PeerHistograms::kMaxBuckets));
}

}  // namespace

PeerHistograms::PeerHistograms(size_t max_names, size_t max_names_per_source)
    : max_names_(max_names),
      max_names_per_source_(max_names_per_source),
      sparse_limits_(SparseLimits()) {}

PeerHistograms::PeerHistograms(size_t max_names, SparseLimits sparse_limits)
    : max_names_(max_names),
      max_names_per_source_(kMaxNamesPerSource),
      sparse_limits_(sparse_limits) {}

PeerHistograms::~PeerHistograms() = default;

// Returns the reason a request cannot be served, as text for the log, or an empty string when it
// fits. The caller holds lock_.
std::string PeerHistograms::MismatchLocked(const Request& request) const {
  const std::string& name = request.name;
  const base::HistogramBase* existing =
      base::StatisticsRecorder::FindHistogram(name);
  // A histogram the daemon's code made itself, or one of the names it
  // records, is its own: other sources could take the name from it or feed
  // its delta.
  if (!request.source.is_own() &&
      (IsOwnHistogramName(name) || (existing && !created_.contains(name)))) {
    return "the daemon records this name itself";
  }
  int32_t min = request.min;
  int32_t max = request.max;
  size_t bucket_count = CappedBucketCount(request.buckets);
  const bool sparse = request.type == base::SPARSE_HISTOGRAM;
  // The check takes pointers and may adjust the values, so it works on local copies, and the
  // comparison with an existing histogram below uses the adjusted ones. Sparse histograms have no
  // range or buckets and skip both steps.
  if (!sparse && !base::Histogram::InspectConstructionArguments(
                     name, &min, &max, &bucket_count)) {
    return "its arguments are not valid";
  }
  // A new name has nothing to clash with.
  if (!existing) return {};
  if (existing->GetHistogramType() != request.type) {
    return std::string("the name exists as ") +
           base::HistogramTypeToString(existing->GetHistogramType());
  }
  if (!sparse && !existing->HasConstructionArguments(min, max, bucket_count))
    return "the name exists with other arguments";
  return {};
}

// Meant for names that do not exist yet. With max_names_ at 3, the third name passes while the
// count is 2 and the fourth is refused. The daemon's own requests are never limited. The caller
// holds lock_.
std::string PeerHistograms::NoRoomLocked(const Request& request) const {
  if (request.source.is_own()) return {};
  if (names_created_ >= max_names_) {
    return std::to_string(max_names_) +
           " histograms were already created for other processes";
  }
  auto taken = names_per_source_.find(request.source.peer_key());
  if (taken != names_per_source_.end() &&
      taken->second >= max_names_per_source_) {
    return std::to_string(max_names_per_source_) +
           " histograms were already created for its source, the most for "
           "one";
  }
  return {};
}

// Holds the lock across check, creation and counting, so two threads asking for the same new name
// cannot both count it.
template <typename Create>
base::HistogramBase* PeerHistograms::GetOrCreate(const Request& request,
                                                 Create create) {
  base::AutoLock lock(lock_);
  return GetOrCreateLocked(request, create);
}

// The caller already holds lock_, as AddSparse does to keep its value check in the same critical
// section.
template <typename Create>
base::HistogramBase* PeerHistograms::GetOrCreateLocked(const Request& request,
                                                       Create create) {
  const std::string& name = request.name;
  // Refused here, once in a while, rather than by the store's factory,
  // which logs every sample it drops.
  const std::string mismatch = MismatchLocked(request);
  if (!mismatch.empty()) {
    if (ShouldLogEveryN(&mismatches_, kRefusalLogInterval)) {
      std::string arguments;
      // A sparse request carries zeros for these, which would only mislead in the log.
      if (request.type != base::SPARSE_HISTOGRAM) {
        arguments = " (" + std::to_string(request.min) + ", " +
                    std::to_string(request.max) + ", " +
                    std::to_string(request.buckets) + ")";
      }
      LOG(ERROR) << "Dropping samples of histogram " << name << " as "
                 << base::HistogramTypeToString(request.type) << arguments
                 << ": " << mismatch;
    }
    return base::DummyHistogram::GetInstance();
  }
  // Must be read before create(), after which the name would exist in any case and could not be
  // counted as new.
  const bool exists = base::StatisticsRecorder::FindHistogram(name);
  if (!exists) {
    // The limits apply to new names only; samples for existing histograms are still taken when the
    // room is used up.
    const std::string no_room = NoRoomLocked(request);
    if (!no_room.empty()) {
      if (ShouldLogEveryN(&refusals_, kRefusalLogInterval)) {
        LOG(WARNING) << "Dropping samples of histogram " << name << ": "
                     << no_room;
      }
      return base::DummyHistogram::GetInstance();
    }
  }
  base::HistogramBase* histogram = create();
  // The factory can refuse as well. Leaving here keeps a refused name out of the counts and the
  // flag off the shared dummy.
  if (histogram == base::DummyHistogram::GetInstance()) return histogram;
  if (!exists) {
    // Names made for the daemon's own loggers are noted too, which lets other sources add to them
    // later without MismatchLocked refusing, unless the name is on the daemon's list. Only other
    // sources use up the limits.
    created_.insert(name);
    if (!request.source.is_own()) {
      ++names_created_;
      ++names_per_source_[request.source.peer_key()];
    }
  }
  // Whoever made it, a histogram other processes add to gets only the room
  // a log has left: their samples could make its delta large.
  if (!(histogram->flags() & base::HistogramBase::kPeerSourceFlag))
    histogram->SetFlags(base::HistogramBase::kPeerSourceFlag);
  return histogram;
}

base::HistogramBase* PeerHistograms::Exponential(const std::string& name,
                                                 int32_t min, int32_t max,
                                                 int64_t buckets,
                                                 EventSource source) {
  // The request keeps the raw bucket count, so a refusal logs what was asked for, while the
  // factory gets the capped one.
  return GetOrCreate({name, base::HISTOGRAM, min, max, buckets, source}, [&] {
    return base::Histogram::FactoryGet(name, min, max,
                                       CappedBucketCount(buckets), kFlags);
  });
}

base::HistogramBase* PeerHistograms::Linear(const std::string& name,
                                            int32_t min, int32_t max,
                                            int64_t buckets,
                                            EventSource source) {
  return GetOrCreate(
      {name, base::LINEAR_HISTOGRAM, min, max, buckets, source}, [&] {
    return base::LinearHistogram::FactoryGet(name, min, max,
                                             CappedBucketCount(buckets),
                                             kFlags);
  });
}

base::HistogramBase* PeerHistograms::Enumeration(const std::string& name,
                                                 int32_t boundary,
                                                 EventSource source) {
  // A boundary of 5 gives 6 buckets: one for 0, one each for 1 to 4, and one for 5 and above.
  // Widening before adding 1 avoids overflow when the boundary is the largest int32_t.
  return Linear(name, 1, boundary, static_cast<int64_t>(boundary) + 1,
                source);
}

base::HistogramBase* PeerHistograms::Sparse(const std::string& name,
                                            EventSource source) {
  return GetOrCreate({name, base::SPARSE_HISTOGRAM, 0, 0, 0, source},
                     [&] { return CreateSparse(name); });
}

// Ends in one of three ways: the sample is added, the dummy swallows it after a refusal that was
// already handled, or a null pointer marks a value over the limits, which is logged here.
void PeerHistograms::AddSparse(const std::string& name, int32_t sample,
                               EventSource source) {
  base::HistogramBase* histogram = nullptr;
  {
    base::AutoLock lock(lock_);
    histogram =
        GetOrCreateLocked({name, base::SPARSE_HISTOGRAM, 0, 0, 0, source},
                          [&] { return CreateSparse(name); });
    // The dummy drops the sample by itself.
    if (histogram != base::DummyHistogram::GetInstance() &&
        !KeepSparseValueLocked(histogram, sample)) {
      histogram = nullptr;
    }
  }
  // Adding happens after the lock is released; only the lookup and the value count need it.
  if (histogram) {
    histogram->Add(sample);
    return;
  }
  if (ShouldLogEveryN(&sparse_refusals_, kRefusalLogInterval)) {
    LOG(ERROR) << "Dropping new value " << sample << " of sparse histogram "
               << name << ": at most " << sparse_limits_.per_histogram
               << " distinct values per histogram and "
               << sparse_limits_.total
               << " in all are kept for other processes";
  }
}

// Limits distinct values, not samples. With a limit of 2 per histogram, 7 and 9 are kept, another
// 7 passes, and 11 is refused. A refused value is not remembered. The caller holds lock_.
bool PeerHistograms::KeepSparseValueLocked(const base::HistogramBase* histogram,
                                           int32_t sample) {
  std::unordered_set<int32_t>& values = sparse_values_[histogram];
  if (values.contains(sample)) return true;
  if (values.size() >= sparse_limits_.per_histogram ||
      sparse_value_count_ >= sparse_limits_.total) {
    return false;
  }
  values.insert(sample);
  ++sparse_value_count_;
  return true;
}

// Checks names, types and arguments but not the limits, so true does not promise that a new name
// will be created.
bool PeerHistograms::Fits(const std::string& name, base::HistogramType type,
                          int32_t min, int32_t max, int64_t buckets,
                          EventSource source) const {
  base::AutoLock lock(lock_);
  return MismatchLocked({name, type, min, max, buckets, source}).empty();
}

// Counts names created for other processes; the daemon's own are left out.
size_t PeerHistograms::names_created() const {
  base::AutoLock lock(lock_);
  return names_created_;
}

}  // namespace ondrel
