// The process-wide thread that does all pipe I/O with epoll. Pipes work on
// any thread of the process without a message loop of their own.
#ifndef MOJO_CORE_IO_THREAD_H_
#define MOJO_CORE_IO_THREAD_H_

#include <cstdint>
#include <memory>

namespace mojo::core {

class Endpoint;

class IOThread {
 public:
  // Starts the thread on first use; never destroyed.
  static IOThread& Get();

  // Changes the readiness events (EPOLLIN/EPOLLOUT) watched for |fd| of
  // |endpoint|; 0 stops watching. While watched, the thread keeps the
  // endpoint alive.
  void Watch(const std::shared_ptr<Endpoint>& endpoint, int fd,
             uint32_t old_events, uint32_t new_events);

 private:
  IOThread();
  void Run();

  int epoll_fd_ = -1;
  struct State;
  State* state_;
};

}  // namespace mojo::core

#endif  // MOJO_CORE_IO_THREAD_H_
