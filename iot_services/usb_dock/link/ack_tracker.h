// AckTracker: which frames of each send dockd still has to acknowledge, so
// that every send completes exactly once: false at its first refused
// frame, true when all of its frames are acknowledged, false on reset.

#ifndef IOT_SERVICES_USB_DOCK_LINK_ACK_TRACKER_H_
#define IOT_SERVICES_USB_DOCK_LINK_ACK_TRACKER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_set>

#include "base/functional/callback.h"

namespace ondrel {

class AckTracker {
 public:
  using DoneCallback = base::OnceCallback<void(bool)>;

  // What an Ack or Nack did.
  enum class Result {
    kMatched,     // the number belonged to a pending send
    kNotPending,  // no pending send holds the number: ignored
  };

  AckTracker();
  AckTracker(const AckTracker&) = delete;
  AckTracker& operator=(const AckTracker&) = delete;
  ~AckTracker();

  // Whether a send of |frame_count| frames fits in the 65536 frame numbers
  // that pending sends do not hold.
  bool HasRoomFor(size_t frame_count) const;

  // Records a send of the frames |first| to |last| (inclusive, wrapping at
  // 65536). They must continue the numbering of the previous record and
  // fit (see HasRoomFor).
  void AddRecord(uint16_t first, uint16_t last, DoneCallback done);

  Result Ack(uint16_t seq);
  Result Nack(uint16_t seq);

  // Runs every pending callback with false, in order of first sequence
  // number, and forgets all records.
  void Reset();

  bool empty() const { return records_.empty(); }
  size_t size() const { return records_.size(); }

 private:
  struct SendRecord {
    std::unordered_set<uint16_t> outstanding;
    uint16_t first = 0;
    uint16_t last = 0;
    DoneCallback done;
  };

  Result Answer(uint16_t seq, bool accepted);

  bool first_record_ = true;
  uint16_t records_begin_seq_ = 0;
  uint16_t records_end_seq_ = 0;
  std::map<uint16_t, SendRecord> records_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_LINK_ACK_TRACKER_H_
