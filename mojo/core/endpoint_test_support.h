// Test support for message pipe ends: a client that collects what arrives,
// and a raw peer that writes into an end's socket as a hostile process
// would.
#ifndef MOJO_CORE_ENDPOINT_TEST_SUPPORT_H_
#define MOJO_CORE_ENDPOINT_TEST_SUPPORT_H_

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "mojo/core/endpoint.h"
#include "mojo/test/descriptor_writes.h"

namespace mojo::test {

// Collects what arrives on an endpoint; waits are bounded only so that a
// broken build fails instead of hanging.
class Inbox {
 public:
  explicit Inbox(const core::EndpointPtr& endpoint) {
    core::Endpoint::Client client;
    client.on_message = [state = state_](core::RawMessage message) {
      std::lock_guard<std::mutex> hold(state->lock);
      state->messages.push_back(std::move(message));
      state->changed.notify_all();
    };
    client.on_peer_closed = [state = state_] {
      std::lock_guard<std::mutex> hold(state->lock);
      state->closed = true;
      state->changed.notify_all();
    };
    endpoint->SetClient(std::move(client));
  }

  // Next message, or nullopt if the peer closed first.
  std::optional<core::RawMessage> Next() {
    std::unique_lock<std::mutex> hold(state_->lock);
    state_->changed.wait_for(hold, std::chrono::seconds(30), [this] {
      return !state_->messages.empty() || state_->closed;
    });
    if (state_->messages.empty())
      return std::nullopt;
    core::RawMessage message = std::move(state_->messages.front());
    state_->messages.pop_front();
    return message;
  }

  // True once the peer's closure has been heard (messages may wait).
  bool WaitUntilClosed() {
    std::unique_lock<std::mutex> hold(state_->lock);
    return state_->changed.wait_for(hold, std::chrono::seconds(30),
                                    [this] { return state_->closed; });
  }

  std::string NextText() {
    auto message = Next();
    if (!message)
      return "<closed>";
    return std::string(message->bytes.begin(), message->bytes.end());
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<core::RawMessage> messages;
    bool closed = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Waits until the endpoint has read everything written to its socket, so
// that the next write starts a read pass of its own.
inline void WaitUntilRead(int reader_fd) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int unread = 0;
  while (ioctl(reader_fd, FIONREAD, &unread) == 0 && unread > 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
}

// SendWithDescriptors, which must take all |size| bytes.
inline void WriteWithDescriptors(int fd, const void* data, size_t size,
                                 int descriptor, size_t copies) {
  ASSERT_EQ(SendWithDescriptors(fd, data, size, descriptor, copies, 0),
            static_cast<ssize_t>(size));
}

// A socket adopted by an endpoint, whose other end the test writes into as
// the peer, and a spare descriptor to send beside its bytes.
struct RawPeer {
  RawPeer() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    Init(fds[0], fds[1]);
  }
  // Over a socket pair made elsewhere (by another process, say).
  RawPeer(int endpoint_fd, int peer_fd) { Init(endpoint_fd, peer_fd); }
  ~RawPeer() {
    if (peer >= 0)
      close(peer);
    if (endpoint)
      endpoint->Close();
    close(spare[0]);
    close(spare[1]);
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  int peer;  // -1 once the test has closed it.
  core::EndpointPtr endpoint;  // Null once the test has dropped it.
  int spare[2];

 private:
  void Init(int endpoint_fd, int peer_fd) {
    EXPECT_EQ(pipe(spare), 0);
    endpoint = core::Endpoint::Adopt(endpoint_fd);
    peer = peer_fd;
  }
};

}  // namespace mojo::test

#endif  // MOJO_CORE_ENDPOINT_TEST_SUPPORT_H_
