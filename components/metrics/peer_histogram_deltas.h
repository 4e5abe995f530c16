// PeerHistogramDeltas: the deltas of the histograms other processes add to
// (base::HistogramBase::kPeerSourceFlag), taken into a usage log only while
// the log, stored as the log store stores it (gzip of the serialised log),
// stays within a size. The log holds everything else before this pass (the
// profile, the device events, the stability counts, the daemon's own
// histograms), so those are never held back for other processes' data.
//
// A delta that does not fit is not marked as logged: its samples stay in
// the histogram and go into a later log with whatever comes meanwhile, so
// nothing counted is lost. Holding back costs no memory either: the
// histograms exist anyway. A pass starts at the first histogram the
// previous pass held back (in name order, wrapping round), so histograms
// late in the order wait at most until the ones before them went, however
// much those keep growing. A pass that holds some back logs one ERROR.
//
// On the main sequence, like the metrics service that owns it.

#ifndef COMPONENTS_METRICS_PEER_HISTOGRAM_DELTAS_H_
#define COMPONENTS_METRICS_PEER_HISTOGRAM_DELTAS_H_

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace base {
class HistogramBase;
}  // namespace base

namespace ondrel {

class UsageLog;

class PeerHistogramDeltas {
 public:
  // A log takes these deltas while its stored size stays at most
  // |max_stored_size| bytes; 0 takes every delta.
  explicit PeerHistogramDeltas(size_t max_stored_size);
  PeerHistogramDeltas(const PeerHistogramDeltas&) = delete;
  PeerHistogramDeltas& operator=(const PeerHistogramDeltas&) = delete;
  ~PeerHistogramDeltas();

  static constexpr size_t kAnyRoom = std::numeric_limits<size_t>::max();

  // Adds to |log| the deltas of those of |histograms| that are marked for
  // the usage log and as other processes' and that fit, also within |room|
  // bytes beyond what the log holds (serialised) before this pass; returns
  // how many with new samples were held back.
  size_t AddTo(UsageLog* log,
               const std::vector<base::HistogramBase*>& histograms,
               size_t room = kAnyRoom);

 private:
  const size_t max_stored_size_;
  // The name of the first histogram the last pass held back.
  std::string resume_at_;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_PEER_HISTOGRAM_DELTAS_H_
