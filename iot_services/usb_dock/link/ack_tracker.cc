#include "iot_services/usb_dock/link/ack_tracker.h"

#include <utility>

#include "base/logging.h"

namespace ondrel {

AckTracker::AckTracker() = default;
AckTracker::~AckTracker() = default;

bool AckTracker::HasRoomFor(size_t frame_count) const {
  if (records_.empty()) return frame_count <= 65536;
  const uint16_t free_space =
      static_cast<uint16_t>(records_begin_seq_ - records_end_seq_ - 1);
  return frame_count <= free_space;
}

void AckTracker::AddRecord(uint16_t first, uint16_t last, DoneCallback done) {
  if (first_record_) {
    first_record_ = false;
    records_begin_seq_ = static_cast<uint16_t>(first - 1);
    records_end_seq_ = static_cast<uint16_t>(first - 1);
  }
  CHECK_EQ(first, static_cast<uint16_t>(records_end_seq_ + 1));
  const uint32_t frame_count = static_cast<uint16_t>(last - first) + 1u;
  if (!records_.empty()) {
    CHECK(HasRoomFor(frame_count)) << "too many frames outstanding";
  } else {
    records_begin_seq_ = first;
  }
  SendRecord record;
  record.first = first;
  record.last = last;
  record.done = std::move(done);
  record.outstanding.reserve(frame_count);
  for (uint32_t i = 0; i < frame_count; ++i)
    record.outstanding.insert(static_cast<uint16_t>(first + i));
  records_[first] = std::move(record);
  records_end_seq_ = last;
}

AckTracker::Result AckTracker::Ack(uint16_t seq) {
  VLOG(1) << "Ack(seq=" << seq << "), records_end_seq_=" << records_end_seq_;
  return Answer(seq, true);
}

AckTracker::Result AckTracker::Nack(uint16_t seq) {
  VLOG(1) << "Nack(seq=" << seq << "), records_end_seq_=" << records_end_seq_;
  return Answer(seq, false);
}

AckTracker::Result AckTracker::Answer(uint16_t seq, bool accepted) {
  if (records_.empty()) return Result::kNotPending;
  // The record holding |seq| is the one with the greatest first number not
  // above it; when all are above it the numbering wrapped.
  auto it = records_.upper_bound(seq);
  it = it == records_.begin() ? std::prev(records_.end()) : std::prev(it);
  SendRecord& record = it->second;
  // A number the record does not hold (a repeated or stray answer) must
  // not complete or fail a send it does not belong to.
  if (record.outstanding.erase(seq) == 0) return Result::kNotPending;

  // Callbacks run last: they may send again (adding a record) or reset.
  DoneCallback to_run;
  bool success = false;
  if (!accepted && record.done) to_run = std::move(record.done);
  if (record.outstanding.empty()) {
    if (record.done) {
      to_run = std::move(record.done);
      success = true;
    }
    if (records_begin_seq_ == record.first) {
      auto next = std::next(it);
      if (next == records_.end()) next = records_.begin();
      records_begin_seq_ = next->first;
    }
    records_.erase(it);
  }
  if (to_run) std::move(to_run).Run(success);
  return Result::kMatched;
}

void AckTracker::Reset() {
  // Taken out first so that a callback that sends again starts a fresh
  // numbering instead of meeting half-removed records.
  std::map<uint16_t, SendRecord> records = std::move(records_);
  records_.clear();
  first_record_ = true;
  for (auto& [first, record] : records) {
    if (record.done) std::move(record.done).Run(false);
  }
}

}  // namespace ondrel
