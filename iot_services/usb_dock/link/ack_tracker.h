// AckTracker: which frames of each send dockd still has to acknowledge, so
// that every send completes exactly once: false at its first refused
// frame, true when all of its frames are acknowledged, false on reset.
//
// Frame numbers are 16 bits on the wire and wrap; inside, each frame has a
// number that never wraps, so that pending sends stay in the order they
// were made and a number dockd answers maps to one frame at most.

#ifndef IOT_SERVICES_USB_DOCK_LINK_ACK_TRACKER_H_
#define IOT_SERVICES_USB_DOCK_LINK_ACK_TRACKER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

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

  // Whether a send of |frame_count| frames fits in the 65536 frame numbers:
  // those from the oldest pending send's first frame on are taken.
  bool HasRoomFor(size_t frame_count) const;

  // Records a send of the frames |first| to |last| (inclusive, wrapping at
  // 65536), which keeps |bytes| waiting (counted in pending_bytes()). The
  // frames must continue the numbering of the previous record and fit (see
  // HasRoomFor).
  void AddRecord(uint16_t first, uint16_t last, size_t bytes,
                 DoneCallback done);

  // A refused frame fails its send at once and frees the send's numbers:
  // later answers for its other frames are not pending.
  Result Ack(uint16_t seq);
  Result Nack(uint16_t seq);

  // Runs every pending callback with false, in the order the sends were
  // made, and forgets all records.
  void Reset();

  bool empty() const { return records_.empty(); }
  size_t size() const { return records_.size(); }
  // The bytes of the sends still pending.
  size_t pending_bytes() const { return pending_bytes_; }

 private:
  struct SendRecord {
    SendRecord();
    SendRecord(SendRecord&&);
    SendRecord& operator=(SendRecord&&);
    ~SendRecord();

    uint64_t last = 0;
    // One flag per frame, from the first.
    std::vector<bool> acknowledged;
    size_t outstanding = 0;
    size_t bytes = 0;
    DoneCallback done;
  };

  Result Answer(uint16_t seq, bool accepted);
  // The unwrapped number of the pending frame numbered |seq| on the wire.
  std::optional<uint64_t> Unwrap(uint16_t seq) const;

  bool first_record_ = true;
  // The unwrapped number of the next frame to be recorded.
  uint64_t next_frame_ = 0;
  // By the unwrapped number of their first frame: the order of the sends.
  std::map<uint64_t, SendRecord> records_;
  size_t pending_bytes_ = 0;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_LINK_ACK_TRACKER_H_
