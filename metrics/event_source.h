// EventSource: who a device event comes from. The pending device log
// bounds the daemon's own events and other processes' apart, so that no
// other process can crowd the daemon's own out of a log, and charges each
// other process for its own events, so that none can crowd the others out.
//
// The receiver tells its clients apart by the process that made each
// client's pipe (mojo::PipeMaker): the daemon's own loggers make theirs in
// this process, even when the pipe travels through the broker; another
// process cannot make a pipe in this one. The writers of the shared sample
// file cannot be told apart and share one source.

#ifndef METRICS_EVENT_SOURCE_H_
#define METRICS_EVENT_SOURCE_H_

#include <cstdint>

namespace ondrel {

class EventSource {
 public:
  // The daemon itself: its components' loggers, the heartbeat of each log,
  // the flush of a quiet period, the consent marker.
  static constexpr EventSource Own() { return EventSource(kOwnId); }
  // Another process, by the id of the process that made its pipe: all the
  // pipes one process makes share one source.
  static constexpr EventSource Process(int64_t pid) {
    return EventSource(pid > 0 ? pid : kUnknownId);
  }
  // A pipe whose maker cannot be told.
  static constexpr EventSource UnknownProcess() {
    return EventSource(kUnknownId);
  }
  // The writers of the shared sample file, together.
  static constexpr EventSource SampleFile() {
    return EventSource(kSampleFileId);
  }

  constexpr bool is_own() const { return id_ == kOwnId; }
  // Another process's: the key it is charged under.
  constexpr int64_t peer_key() const { return id_; }

  constexpr bool operator==(const EventSource&) const = default;

 private:
  static constexpr int64_t kOwnId = -1;
  static constexpr int64_t kSampleFileId = -2;
  static constexpr int64_t kUnknownId = 0;

  constexpr explicit EventSource(int64_t id) : id_(id) {}

  int64_t id_;
};

}  // namespace ondrel

#endif  // METRICS_EVENT_SOURCE_H_
