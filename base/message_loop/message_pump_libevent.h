// The I/O pump: tasks, timers and file-descriptor readiness, on libevent.
//
// Watches are level-triggered: a watched descriptor that stays readable
// calls its watcher again on every turn of the loop. Read and write watches
// on one descriptor are independent (use two controllers, or one with
// WATCH_READ_WRITE). A controller may be destroyed, or stop watching, from
// inside any watcher callback, including its own. Watch on the pump's
// thread only.
//
// WATCH_PEER_CLOSED reports a stream socket whose peer has closed (or shut
// down its writing side), whether or not unread data waits in it: for a
// socket that must not be read, such as a pipe end held for someone else.
// It too is level-triggered: stop watching once told.

#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_LIBEVENT_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_LIBEVENT_H_

#include <atomic>

#include "base/location.h"
#include "base/message_loop/message_pump.h"

struct event;
struct event_base;

namespace base {

class MessagePumpLibevent : public MessagePump {
 public:
  enum Mode {
    WATCH_READ = 1 << 0,
    WATCH_WRITE = 1 << 1,
    WATCH_READ_WRITE = WATCH_READ | WATCH_WRITE,
    WATCH_PEER_CLOSED = 1 << 2,
  };

  // Receives readiness of a watched descriptor.
  class FdWatcher {
   public:
    virtual void OnFileCanReadWithoutBlocking(int fd) = 0;
    virtual void OnFileCanWriteWithoutBlocking(int fd) = 0;
    // Only for WATCH_PEER_CLOSED.
    virtual void OnFilePeerClosed(int fd) {}

   protected:
    virtual ~FdWatcher() = default;
  };

  // One watch. Destroying it stops the watch.
  class FdWatchController {
   public:
    explicit FdWatchController(const Location& from_here);
    FdWatchController(const FdWatchController&) = delete;
    FdWatchController& operator=(const FdWatchController&) = delete;
    ~FdWatchController();

    // Returns true if it was watching.
    bool StopWatchingFileDescriptor();
    bool is_watching() const { return event_ != nullptr; }
    const Location& created_from_location() const { return created_from_; }

   private:
    friend class MessagePumpLibevent;
    static void OnLibeventNotification(int fd, short flags, void* context);

    const Location created_from_;
    event* event_ = nullptr;
    MessagePumpLibevent* pump_ = nullptr;
    FdWatcher* watcher_ = nullptr;
    int fd_ = -1;
    int mode_ = 0;
    bool persistent_ = false;
    // Set while a callback runs, so that destruction inside it is noticed.
    bool* was_destroyed_ = nullptr;
  };

  MessagePumpLibevent();
  MessagePumpLibevent(const MessagePumpLibevent&) = delete;
  MessagePumpLibevent& operator=(const MessagePumpLibevent&) = delete;
  ~MessagePumpLibevent() override;

  // Starts watching |fd| for |mode| and reports to |watcher|. A persistent
  // watch lasts until stopped; otherwise it ends after one callback.
  // Calling again with a controller already watching the same fd adds the
  // new mode. Returns false if the descriptor cannot be watched.
  bool WatchFileDescriptor(int fd, bool persistent, int mode,
                           FdWatchController* controller, FdWatcher* watcher);

  void Run(Delegate* delegate) override;
  void ScheduleWork() override;

 private:
  static void OnWakeup(int fd, short flags, void* context);
  // Dispatches ready descriptors without waiting; true if any callback ran.
  bool PollOnce();

  event_base* event_base_ = nullptr;
  int wakeup_fd_ = -1;
  event* wakeup_event_ = nullptr;
  event* timer_event_ = nullptr;
  std::atomic<bool> wakeup_pending_{false};
  // Callbacks (fd and wake-up) run by the last libevent turn.
  int callbacks_run_ = 0;
};

using MessagePumpForIO = MessagePumpLibevent;

}  // namespace base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_LIBEVENT_H_
