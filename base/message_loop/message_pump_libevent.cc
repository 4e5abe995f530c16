/*
 * Drives a delegate's tasks and libevent's descriptor callbacks from one loop. Run() alternates
 * DoWork() with non-blocking polls and sleeps inside libevent only when neither they nor the idle
 * turn produced work. An eventfd written by ScheduleWork() or a timer event can end that sleep, as
 * can a watched descriptor. A watcher may destroy its controller during a notification, so the
 * callback checks for that before it touches the controller again.
 */
#include "base/message_loop/message_pump_libevent.h"

#include <event2/event.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "base/check.h"
#include "base/logging.h"

namespace base {

namespace {
// While tasks keep coming, descriptors are still polled after this many
// batches of tasks.
constexpr int kTasksBetweenPolls = 4;
}  // namespace

MessagePumpLibevent::FdWatchController::FdWatchController(
    const Location& from_here)
    : created_from_(from_here) {}

MessagePumpLibevent::FdWatchController::~FdWatchController() {
  StopWatchingFileDescriptor();
  // Tells a notification still on the stack not to touch this object again.
  if (was_destroyed_) *was_destroyed_ = true;
}

bool MessagePumpLibevent::FdWatchController::StopWatchingFileDescriptor() {
  if (!event_) return false;
  event_free(event_);  // Also removes it from the loop.
  event_ = nullptr;
  pump_ = nullptr;
  watcher_ = nullptr;
  mode_ = 0;
  fd_ = -1;
  return true;
}

void MessagePumpLibevent::FdWatchController::OnLibeventNotification(
    int fd, short flags, void* context) {
  auto* controller = static_cast<FdWatchController*>(context);
  // Copied to locals because stopping the watch clears both fields.
  MessagePumpLibevent* pump = controller->pump_;
  FdWatcher* watcher = controller->watcher_;
  ++pump->callbacks_run_;
  // A one-shot watch ends before its callbacks run, so a watcher can start a new watch on the same
  // controller from inside them.
  if (!controller->persistent_) controller->StopWatchingFileDescriptor();

  bool destroyed = false;
  // The controller's destructor sets |destroyed| through this pointer; it is
  // cleared below before |destroyed| goes out of scope unless the controller
  // is gone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
  controller->was_destroyed_ = &destroyed;
#pragma GCC diagnostic pop
  if (flags & EV_WRITE) watcher->OnFileCanWriteWithoutBlocking(fd);
  if (destroyed) return;
  if (flags & EV_CLOSED) {
    watcher->OnFilePeerClosed(fd);
    if (destroyed) return;
  }
  // A persistent watch stopped or replaced by the write callback gets no
  // read notification.
  if ((flags & EV_READ) &&
      (!controller->persistent_ || controller->watcher_ == watcher))
    watcher->OnFileCanReadWithoutBlocking(fd);
  if (!destroyed) controller->was_destroyed_ = nullptr;
}

MessagePumpLibevent::MessagePumpLibevent() {
  event_base_ = event_base_new();
  CHECK(event_base_) << "event_base_new failed";
  wakeup_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  PCHECK(wakeup_fd_ >= 0) << "eventfd";
  // Persistent, so one registration serves every wake-up; a write to the eventfd makes it readable
  // and ends a blocking turn.
  wakeup_event_ = event_new(event_base_, wakeup_fd_, EV_READ | EV_PERSIST,
                            &MessagePumpLibevent::OnWakeup, this);
  CHECK(wakeup_event_ && event_add(wakeup_event_, nullptr) == 0);
  // The callback is empty because the timer's only task is to make a blocking turn return when the
  // deadline passes.
  timer_event_ = event_new(
      event_base_, -1, 0, [](int, short, void*) {}, nullptr);
  CHECK(timer_event_);
}

MessagePumpLibevent::~MessagePumpLibevent() {
  // Events are freed before the base they belong to, and the wake-up event before its descriptor
  // is closed.
  event_free(timer_event_);
  event_free(wakeup_event_);
  close(wakeup_fd_);
  event_base_free(event_base_);
}

bool MessagePumpLibevent::WatchFileDescriptor(int fd, bool persistent, int mode,
                                              FdWatchController* controller,
                                              FdWatcher* watcher) {
  CHECK_GE(fd, 0);
  CHECK(controller);
  CHECK(watcher);
  CHECK(mode & (WATCH_READ_WRITE | WATCH_PEER_CLOSED));
  if (controller->event_) {
    // Adding a mode to an existing watch of the same descriptor.
    CHECK_EQ(controller->fd_, fd) << "a controller watches one descriptor";
    // Modes accumulate: a read watch (1) given WATCH_WRITE (2) becomes 3. An event's flags are set
    // when it is made, so the old event is replaced. The watcher and persistence come from the new
    // call.
    mode |= controller->mode_;
    event_free(controller->event_);
    controller->event_ = nullptr;
  }
  short flags = (persistent ? EV_PERSIST : 0) |
                ((mode & WATCH_READ) ? EV_READ : 0) |
                ((mode & WATCH_WRITE) ? EV_WRITE : 0) |
                ((mode & WATCH_PEER_CLOSED) ? EV_CLOSED : 0);
  event* ev = event_new(event_base_, fd, flags,
                        &FdWatchController::OnLibeventNotification, controller);
  // On failure the controller is left without an event, even if it was watching before this call.
  if (!ev || event_add(ev, nullptr) != 0) {
    if (ev) event_free(ev);
    LOG(ERROR) << "cannot watch file descriptor " << fd;
    controller->pump_ = nullptr;
    return false;
  }
  controller->event_ = ev;
  controller->pump_ = this;
  controller->watcher_ = watcher;
  controller->fd_ = fd;
  controller->mode_ = mode;
  controller->persistent_ = persistent;
  return true;
}

void MessagePumpLibevent::OnWakeup(int fd, short, void* context) {
  auto* pump = static_cast<MessagePumpLibevent*>(context);
  // Drain first, then clear: clearing first lets a ScheduleWork in between
  // write a wake-up that the drain swallows while the flag stays set, and
  // every later ScheduleWork would then skip its write (a lost wake-up).
  uint64_t value;
  // One read takes the eventfd's whole counter and resets it to 0. The descriptor is non-blocking,
  // so the next read fails on an empty counter and ends the loop.
  while (read(fd, &value, sizeof(value)) > 0) {
  }
  pump->wakeup_pending_.store(false, std::memory_order_release);
  // Counting the wake-up makes PollOnce() return true, which sends Run() back to DoWork() for the
  // posted task.
  ++pump->callbacks_run_;
}

bool MessagePumpLibevent::PollOnce() {
  callbacks_run_ = 0;
  event_base_loop(event_base_, EVLOOP_NONBLOCK);
  return callbacks_run_ > 0;
}

void MessagePumpLibevent::Run(Delegate* delegate) {
  int tasks_since_poll = 0;
  for (;;) {
    const TimeTicks next = delegate->DoWork();
    if (delegate->ShouldQuit()) return;
    if (next.is_null()) {
      // Three ready turns go straight back to DoWork(); the fourth polls first, so a busy queue
      // cannot starve descriptors.
      if (++tasks_since_poll < kTasksBetweenPolls) continue;
      tasks_since_poll = 0;
      PollOnce();
      if (delegate->ShouldQuit()) return;
      continue;
    }
    tasks_since_poll = 0;
    // Callbacks may have posted tasks, so next is out of date and DoWork() must be asked again.
    if (PollOnce()) {
      if (delegate->ShouldQuit()) return;
      continue;
    }
    if (delegate->DoIdleWork()) continue;
    if (delegate->ShouldQuit()) return;

    if (!next.is_max()) {
      const TimeDelta wait = next - TimeTicks::Now();
      if (!wait.is_positive()) continue;
      // For example, a wait of 2,500,000 microseconds becomes 2 seconds and 500,000 microseconds.
      timeval tv = {static_cast<time_t>(wait.InSeconds()),
                    static_cast<suseconds_t>(wait.InMicroseconds() %
                                             kMicrosecondsPerSecond)};
      event_add(timer_event_, &tv);
    }
    event_base_loop(event_base_, EVLOOP_ONCE);
    // If something else ended the sleep, the timer is still armed and would cause a needless
    // wake-up later.
    event_del(timer_event_);
  }
}

void MessagePumpLibevent::ScheduleWork() {
  // Only the first call since the last OnWakeup() writes; later ones rely on that pending wake-up.
  if (wakeup_pending_.exchange(true, std::memory_order_acq_rel)) return;
  const uint64_t one = 1;
  while (write(wakeup_fd_, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
}

}  // namespace base
