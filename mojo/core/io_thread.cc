#include "mojo/core/io_thread.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/task/outside_work.h"
#include "mojo/core/endpoint.h"

namespace mojo::core {

struct IOThread::State {
  std::mutex lock;
  std::unordered_map<uint64_t, std::shared_ptr<Endpoint>> watched;
};

IOThread& IOThread::Get() {
  // Leaked on purpose: endpoints may be closed by static destructors.
  static IOThread* thread = new IOThread();
  return *thread;
}

IOThread::IOThread() : state_(new State) {
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  PCHECK(epoll_fd_ >= 0) << "epoll_create1";
  // Mock-time tests hold their clock while a watched socket is ready: the
  // message in it is due now, not whenever this thread gets to run.
  base::OutsideWork::Register(base::BindRepeating(
      [](int epoll_fd) {
        pollfd ready = {epoll_fd, POLLIN, 0};
        return poll(&ready, 1, 0) > 0;
      },
      epoll_fd_));
  std::thread([this] { Run(); }).detach();
}

void IOThread::Watch(const std::shared_ptr<Endpoint>& endpoint, int fd,
                     uint32_t old_events, uint32_t new_events) {
  if (old_events == new_events)
    return;
  epoll_event event = {};
  event.events = new_events;
  event.data.u64 = endpoint->id();
  if (new_events == 0) {
    epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, &event);
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->watched.erase(endpoint->id());
    return;
  }
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->watched[endpoint->id()] = endpoint;
  }
  int op = old_events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
  if (epoll_ctl(epoll_fd_, op, fd, &event) != 0)
    PLOG(ERROR) << "epoll_ctl";
}

void IOThread::Run() {
  constexpr int kMaxEvents = 64;
  epoll_event events[kMaxEvents];
  for (;;) {
    int n = epoll_wait(epoll_fd_, events, kMaxEvents, -1);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      PLOG(FATAL) << "epoll_wait";
    }
    // Sockets are still ready here, so the work is visible throughout.
    base::OutsideWork::Begin();
    for (int i = 0; i < n; ++i) {
      // epoll_event is packed, so its 64-bit data is not aligned: copied
      // out before a reference is bound to it.
      const uint64_t id = events[i].data.u64;
      std::shared_ptr<Endpoint> endpoint;
      {
        std::lock_guard<std::mutex> hold(state_->lock);
        auto it = state_->watched.find(id);
        if (it == state_->watched.end())
          continue;
        endpoint = it->second;
      }
      if (events[i].events & (EPOLLOUT | EPOLLERR | EPOLLHUP))
        endpoint->OnWritable();
      if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP))
        endpoint->OnReadable();
    }
    base::OutsideWork::End();
  }
}

}  // namespace mojo::core
