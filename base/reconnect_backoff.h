// The spacing of reconnections to a peer that keeps failing: a peer that
// refuses a connection, or drops it at once, is not asked again in a busy
// loop.
//
// The first reconnection after a working connection goes out at once; each
// further failure in a row waits twice as long as the one before, from
// |first_delay| up to |last_delay|. A connection counts as working when the
// peer answered (OnSuccess) or when it stayed up at least |last_delay|.
//
//   void Client::OnDisconnected() {
//     const base::TimeDelta delay = backoff_.OnFailure();
//     if (delay.is_zero()) Connect();
//     else retry_timer_.Start(FROM_HERE, delay, ...Connect...);
//   }
//   void Client::Connect() { backoff_.OnConnecting(); ... }
//   void Client::OnReply() { backoff_.OnSuccess(); ... }
//
// Times are read from TimeTicks::Now(), so mock time drives it in tests.

#ifndef BASE_RECONNECT_BACKOFF_H_
#define BASE_RECONNECT_BACKOFF_H_

#include "base/time/time.h"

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

 private:
  const TimeDelta first_delay_ = kDefaultFirstDelay;
  const TimeDelta last_delay_ = kDefaultLastDelay;
  TimeDelta next_delay_;
  TimeTicks connecting_since_;
};

}  // namespace base

#endif  // BASE_RECONNECT_BACKOFF_H_
