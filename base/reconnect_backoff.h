// The spacing of reconnections to a peer that keeps failing: a peer that
// refuses a connection, or drops it at once, is not asked again in a busy
// loop.
//
// The first reconnection after a working connection goes out at once; each
// further failure in a row waits twice as long as the one before, from
// |first_delay| up to |last_delay|. A connection counts as working when the
// peer answered (OnSuccess) or when it stayed up at least |last_delay|.
//
//   void Client::Connect() { backoff_.OnConnecting(); ... }
//   void Client::OnReply() { backoff_.OnSuccess(); ... }
//   void Client::OnDisconnected() {
//     backoff_.Reconnect(FROM_HERE, base::BindOnce(&Client::Connect, ...));
//   }
//
// Reconnect runs on the current sequence, where the object must stay.
// Times are read from TimeTicks::Now(), so mock time drives it in tests.

#ifndef BASE_RECONNECT_BACKOFF_H_
#define BASE_RECONNECT_BACKOFF_H_

#include "base/functional/callback.h"
#include "base/location.h"
#include "base/time/time.h"
#include "base/timer/timer.h"

namespace base {

class ReconnectBackoff {
 public:
  static constexpr TimeDelta kDefaultFirstDelay =
      TimeDelta::FromMilliseconds(100);
  static constexpr TimeDelta kDefaultLastDelay = TimeDelta::FromSeconds(5);

  ReconnectBackoff() = default;
  ReconnectBackoff(TimeDelta first_delay, TimeDelta last_delay);

  // A connection attempt goes out now.
  void OnConnecting();
  // The peer answered: the next failure reconnects at once.
  void OnSuccess();
  // The connection failed or was lost: how long to wait before the next
  // attempt (zero: at once).
  TimeDelta OnFailure();

  // The connection failed or was lost: runs |connect| now, or after the
  // delay OnFailure gives. A reconnection still waiting is replaced.
  void Reconnect(const Location& from_here, OnceClosure connect);
  // Drops a reconnection still waiting.
  void Cancel() { timer_.Stop(); }
  bool IsWaiting() const { return timer_.IsRunning(); }

 private:
  const TimeDelta first_delay_ = kDefaultFirstDelay;
  const TimeDelta last_delay_ = kDefaultLastDelay;
  TimeDelta next_delay_;
  TimeTicks connecting_since_;
  OneShotTimer timer_;
};

}  // namespace base

#endif  // BASE_RECONNECT_BACKOFF_H_
