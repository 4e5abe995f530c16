// What a SimpleWatcher watches: an object that reports which signals it has
// and fires the triggers armed on it when that changes.
#ifndef MOJO_CORE_WATCHABLE_H_
#define MOJO_CORE_WATCHABLE_H_

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "mojo/public/cpp/system/handle_signals.h"

namespace mojo::core {

class Endpoint;

// One watch. The watcher arms it; it disarms itself when it fires.
struct WatchTrigger {
  MojoHandleSignals signals = 0;
  // Runs without the watchable's lock on whichever thread changed the
  // state (often the I/O thread): it must only post.
  std::function<void(MojoResult, const HandleSignalsState&)> fire;
  bool armed = false;  // Guarded by the watchable's lock.
};

class Watchable {
 public:
  Watchable() = default;
  Watchable(const Watchable&) = delete;
  Watchable& operator=(const Watchable&) = delete;
  virtual ~Watchable() = default;

  HandleSignalsState GetSignalsState() const;

  // A trigger added to a closed handle fires CANCELLED at once.
  void AddTrigger(std::shared_ptr<WatchTrigger> trigger);
  // Called first by AddTrigger: the handle's state must follow its pipe
  // from now on.
  virtual void OnWatched() {}
  void RemoveTrigger(const WatchTrigger* trigger);

  // Arms |trigger| and returns OK, unless its condition already holds
  // (FAILED_PRECONDITION, |*ready_result| OK) or never can again
  // (FAILED_PRECONDITION, |*ready_result| FAILED_PRECONDITION); the state
  // then goes to |*ready_state|.
  MojoResult Arm(WatchTrigger* trigger,
                 MojoResult* ready_result,
                 HandleSignalsState* ready_state);

  // Lets a watcher on a thread with an I/O pump read the handle's pipe
  // there rather than on the I/O thread (a thread hop less per message).
  // Returns the pipe, or null when there is none to read; |stop| then runs
  // on the thread that closes the handle or sends it away (the watcher's)
  // before the pipe's socket goes.
  virtual std::shared_ptr<Endpoint> ReadOnCurrentThread(
      std::function<void()> stop);
  // Hands reading back to the I/O thread.
  virtual void ReadOnIOThread();

 protected:
  struct Firing {
    std::shared_ptr<WatchTrigger> trigger;
    MojoResult result;
    HandleSignalsState state;
  };

  virtual HandleSignalsState StateLocked() const = 0;
  virtual bool ClosedLocked() const = 0;

  // After a change made under lock_: disarms the armed triggers whose
  // condition now holds or never can, and returns them to Fire() once the
  // lock is released.
  std::vector<Firing> CollectLocked();
  // When the handle closes: every trigger, with CANCELLED; all are dropped.
  std::vector<Firing> CancelAllLocked();
  static void Fire(std::vector<Firing> firings);

  mutable std::mutex lock_;

 private:
  std::vector<std::shared_ptr<WatchTrigger>> triggers_;
};

}  // namespace mojo::core

#endif  // MOJO_CORE_WATCHABLE_H_
