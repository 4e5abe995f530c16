#include "components/metrics/peer_histogram_deltas.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "base/check.h"
#include "base/logging.h"
#include "base/metrics/histogram_base.h"
#include "base/metrics/histogram_samples.h"
#include "components/metrics/gzip_size_meter.h"
#include "components/metrics/usage_log.h"
#include "google/protobuf/io/coded_stream.h"
#include "protos/metrics/usage_metrics_log.pb.h"

namespace ondrel {
namespace {

constexpr int32_t kPeerFlags = base::HistogramBase::kUmaTargetedHistogramFlag |
                               base::HistogramBase::kPeerSourceFlag;

bool ByName(const base::HistogramBase* a, const base::HistogramBase* b) {
  return a->histogram_name() < b->histogram_name();
}

// The least the delta of |samples| takes in a serialised log, found
// without building it: the event's tag, length and name hash, and for each
// bucket its tag and length, one bound with its tag, and its count unless
// that is 1.
size_t LeastSerializedSize(const base::HistogramSamples& samples) {
  size_t size = 11;
  for (std::unique_ptr<base::SampleCountIterator> it = samples.Iterator();
       !it->Done(); it->Next()) {
    base::HistogramBase::Sample min = 0;
    int64_t max = 0;
    base::HistogramBase::Count count = 0;
    it->Get(&min, &max, &count);
    size += 4;
    if (count != 1) {
      size += 1 + google::protobuf::io::CodedOutputStream::VarintSize64(
                      static_cast<uint64_t>(static_cast<int64_t>(count)));
    }
  }
  return size;
}

// What a log takes once stored (gzip of its serialisation) as deltas are
// added to it. While the log with the deltas would stay within the limit
// even stored uncompressed, sizes are enough; from then on a GzipSizeMeter
// takes the log's serialisation and each delta. The meter sees the deltas
// after the rest of the log, whose events come after the histograms in
// the serialisation; the limit leaves room for what that order changes.
class StoredLog {
 public:
  StoredLog(const UsageLog* log, size_t limit)
      : log_(log), limit_(limit), size_(log->proto().ByteSizeLong()) {}

  // Whether |size| more serialised bytes keep the log within the limit.
  bool Fits(size_t size) {
    if (!metering_) {
      // A meter without pieces counts bytes as stored.
      if (meter_.Fits(size_ + size, limit_)) return true;
      metering_ = true;
      meter_.Add(log_->proto().SerializeAsString());
    }
    return meter_.Fits(size, limit_);
  }

  // Counts |delta|, a log of one histogram event that serialises to |size|
  // bytes, as added to the log.
  void Add(const metrics::GlentUserMetricsExtension& delta, size_t size) {
    if (metering_) {
      meter_.Add(delta.SerializeAsString());
    } else {
      size_ += size;
    }
  }

 private:
  const UsageLog* const log_;
  const size_t limit_;
  GzipSizeMeter meter_;
  bool metering_ = false;
  // The log's serialised size, while not metering.
  size_t size_;
};

}  // namespace

PeerHistogramDeltas::PeerHistogramDeltas(size_t max_stored_size)
    : max_stored_size_(max_stored_size) {}

PeerHistogramDeltas::~PeerHistogramDeltas() = default;

size_t PeerHistogramDeltas::AddTo(
    UsageLog* log, const std::vector<base::HistogramBase*>& histograms,
    size_t room) {
  std::vector<base::HistogramBase*> peers;
  for (base::HistogramBase* histogram : histograms) {
    if ((histogram->flags() & kPeerFlags) == kPeerFlags)
      peers.push_back(histogram);
  }
  std::sort(peers.begin(), peers.end(), ByName);
  std::rotate(peers.begin(),
              std::lower_bound(
                  peers.begin(), peers.end(), resume_at_,
                  [](const base::HistogramBase* h, const std::string& name) {
                    return h->histogram_name() < name;
                  }),
              peers.end());
  resume_at_.clear();

  std::optional<StoredLog> stored;
  size_t held_back = 0;
  // Serialised bytes of the deltas taken, within |room|.
  size_t added = 0;
  for (base::HistogramBase* histogram : peers) {
    std::unique_ptr<base::HistogramSamples> samples =
        histogram->SnapshotUnloggedSamples();
    if (samples->TotalCount() == 0 && samples->sum() == 0) continue;
    // Everything else is in the log by now.
    if (max_stored_size_ > 0 && !stored) stored.emplace(log, max_stored_size_);
    // Most deltas that do not fit are known so before they are built.
    const size_t least =
        stored || room != kAnyRoom ? LeastSerializedSize(*samples) : 0;
    if (least > room - added || (stored && !stored->Fits(least))) {
      if (held_back++ == 0) resume_at_ = histogram->histogram_name();
      continue;
    }
    // The delta as it stands in the serialised log, its field's tag and
    // length first.
    metrics::GlentUserMetricsExtension alone;
    *alone.add_histogram_event() =
        UsageLog::HistogramDelta(histogram->histogram_name(), *samples);
    const size_t size = alone.ByteSizeLong();
    DCHECK_LE(least, size);
    // Beyond the room the caller leaves (a delta stores no larger than it
    // serialises but for a few bytes), or the log's limit.
    if (size > room - added || (stored && !stored->Fits(size))) {
      if (held_back++ == 0) resume_at_ = histogram->histogram_name();
      continue;
    }
    added += size;
    if (stored) stored->Add(alone, size);
    log->AddHistogramEvent(std::move(*alone.mutable_histogram_event(0)));
    histogram->MarkSamplesAsLogged(*samples);
  }
  if (held_back > 0) {
    LOG(ERROR) << "Holding back the new samples of " << held_back
               << " histograms of other processes for a later usage log: "
                  "with them this log would take more than "
               << max_stored_size_ << " bytes stored"
               << (room == kAnyRoom
                       ? ""
                       : " (or they more than the " + std::to_string(room) +
                             " bytes left to other processes)");
  }
  return held_back;
}

}  // namespace ondrel
