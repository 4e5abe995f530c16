// EventSource: who a device event or a histogram sample comes from. The
// pending device log bounds the daemon's own events and other processes'
// apart, so that no other process can crowd the daemon's own out of a log,
// and charges each other user for the events of its processes, so that
// none can crowd the others out.
//
// The receiver tells its clients apart by the process that made each
// client's pipe (mojo::PipeMaker, mojo::PipeMakerUser): the daemon's own
// loggers make theirs in this process, even when the pipe travels through
// the broker. Any other process is charged by the user it runs as: a
// process id is free (a child can make a pipe and exit), a user is not.
// The writers of the shared sample file cannot be told apart and share one
// source.

#ifndef METRICS_EVENT_SOURCE_H_
#define METRICS_EVENT_SOURCE_H_

#include <sys/types.h>

#include <cstdint>

namespace ondrel {

class EventSource {
 public:
  // The daemon itself: its components' loggers, the heartbeat of each log,
  // the flush of a quiet period, the consent marker.
  static constexpr EventSource Own() { return EventSource(kOwnId); }
  // The processes of one user other than the daemon itself, by the user
  // that made their pipes: all of them share one source (the daemon's own
  // user included, when another process runs as it).
  static constexpr EventSource User(uid_t uid) {
    return EventSource(static_cast<int64_t>(uid));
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
  // The user of User(); negative for the other sources.
  constexpr int64_t user() const { return id_ >= 0 ? id_ : -1; }
  // Another source's: the key it is charged under.
  constexpr int64_t peer_key() const { return id_; }

  constexpr bool operator==(const EventSource&) const = default;

 private:
  static constexpr int64_t kOwnId = -1;
  static constexpr int64_t kSampleFileId = -2;
  static constexpr int64_t kUnknownId = -3;

  constexpr explicit EventSource(int64_t id) : id_(id) {}

  int64_t id_;
};

}  // namespace ondrel

#endif  // METRICS_EVENT_SOURCE_H_
