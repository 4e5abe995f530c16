#include "iot_services/usb_dock/link/ack_tracker.h"

#include <iterator>
#include <utility>

#include "base/check.h"
#include "base/logging.h"

namespace ondrel {
namespace {

constexpr uint64_t kFrameNumbers = 65536;

}  // namespace

AckTracker::SendRecord::SendRecord() = default;
AckTracker::SendRecord::SendRecord(SendRecord&&) = default;
AckTracker::SendRecord& AckTracker::SendRecord::operator=(SendRecord&&) =
    default;
AckTracker::SendRecord::~SendRecord() = default;

AckTracker::AckTracker() = default;
AckTracker::~AckTracker() = default;

bool AckTracker::HasRoomFor(size_t frame_count) const {
  const uint64_t taken =
      records_.empty() ? 0 : next_frame_ - records_.begin()->first;
  return frame_count <= kFrameNumbers - taken;
}

void AckTracker::AddRecord(uint16_t first, uint16_t last, size_t bytes,
                           DoneCallback done) {
  if (first_record_) {
    first_record_ = false;
    next_frame_ = first;
  }
  CHECK_EQ(first, static_cast<uint16_t>(next_frame_));
  const uint64_t frame_count = static_cast<uint16_t>(last - first) + 1u;
  CHECK(HasRoomFor(frame_count)) << "too many frames outstanding";
  SendRecord record;
  record.last = next_frame_ + frame_count - 1;
  record.acknowledged.resize(frame_count);
  record.outstanding = frame_count;
  record.bytes = bytes;
  record.done = std::move(done);
  records_.emplace(next_frame_, std::move(record));
  next_frame_ += frame_count;
  pending_bytes_ += bytes;
}

AckTracker::Result AckTracker::Ack(uint16_t seq) {
  VLOG(1) << "Ack(seq=" << seq << "), records_end_seq_="
          << static_cast<uint16_t>(next_frame_ - 1);
  return Answer(seq, true);
}

AckTracker::Result AckTracker::Nack(uint16_t seq) {
  VLOG(1) << "Nack(seq=" << seq << "), records_end_seq_="
          << static_cast<uint16_t>(next_frame_ - 1);
  return Answer(seq, false);
}

std::optional<uint64_t> AckTracker::Unwrap(uint16_t seq) const {
  if (records_.empty()) return std::nullopt;
  // The frames pending span fewer than 65537 numbers from the oldest on,
  // so |seq| names at most one of them.
  const uint64_t oldest = records_.begin()->first;
  const uint64_t frame =
      oldest + static_cast<uint16_t>(seq - static_cast<uint16_t>(oldest));
  if (frame >= next_frame_) return std::nullopt;
  return frame;
}

AckTracker::Result AckTracker::Answer(uint16_t seq, bool accepted) {
  const std::optional<uint64_t> frame = Unwrap(seq);
  if (!frame) return Result::kNotPending;
  // The record holding the frame is the one with the greatest first frame
  // not above it; the frame may lie in the gap a finished send left.
  auto it = std::prev(records_.upper_bound(*frame));
  SendRecord& record = it->second;
  if (*frame > record.last) return Result::kNotPending;
  // A repeated or stray answer must not complete a send it does not finish.
  const size_t index = static_cast<size_t>(*frame - it->first);
  if (record.acknowledged[index]) return Result::kNotPending;
  record.acknowledged[index] = true;
  if (accepted && --record.outstanding > 0) return Result::kMatched;

  // Finished, or failed by a refusal. The callback runs last: it may send
  // again (adding a record) or reset.
  DoneCallback done = std::move(record.done);
  pending_bytes_ -= record.bytes;
  records_.erase(it);
  std::move(done).Run(accepted);
  return Result::kMatched;
}

void AckTracker::Reset() {
  // Taken out first so that a callback that sends again starts a fresh
  // numbering instead of meeting half-removed records.
  std::map<uint64_t, SendRecord> records = std::move(records_);
  records_.clear();
  pending_bytes_ = 0;
  first_record_ = true;
  for (auto& [first, record] : records) std::move(record.done).Run(false);
}

}  // namespace ondrel
