// Bytes from a peer as they arrive on a message pipe's socket, cut into
// pieces: the endpoint frames them into messages or refuses the stream, and
// in either case ends with the peer's close. The first byte picks the size
// of the pieces, so frames are split across read passes in every way.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/check.h"
#include "mojo/core/endpoint.h"

namespace {

struct Outcome {
  std::mutex lock;
  std::condition_variable changed;
  bool closed = false;
};

// Writes |size| bytes in pieces of |piece|; false once the endpoint stops
// reading (it refused the stream and closed its side).
bool WriteInPieces(int fd, const uint8_t* data, size_t size, size_t piece) {
  for (size_t at = 0; at < size;) {
    const ssize_t sent = send(fd, data + at, std::min(piece, size - at),
                              MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      at += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd writable = {fd, POLLOUT, 0};
    if (poll(&writable, 1, 1000) <= 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] * 37u;
  int fds[2];
  CHECK_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  auto outcome = std::make_shared<Outcome>();
  mojo::core::EndpointPtr endpoint = mojo::core::Endpoint::Adopt(fds[0]);
  mojo::core::Endpoint::Client client;
  client.on_message = [](mojo::core::RawMessage) {};
  client.on_peer_closed = [outcome] {
    std::lock_guard<std::mutex> hold(outcome->lock);
    outcome->closed = true;
    outcome->changed.notify_all();
  };
  endpoint->SetClient(std::move(client));
  WriteInPieces(fds[1], data + 1, size - 1, piece);
  close(fds[1]);
  {
    std::unique_lock<std::mutex> hold(outcome->lock);
    CHECK(outcome->changed.wait_for(hold, std::chrono::seconds(30),
                                    [&] { return outcome->closed; }))
        << "the endpoint never saw its peer close";
  }
  endpoint->Close();
  return 0;
}
