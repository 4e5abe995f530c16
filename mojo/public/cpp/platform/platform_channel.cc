/*
 * Creates Unix stream sockets as a connected pair, as a listener bound to a file path, or as a
 * client connection to such a path. Both path-based routes build their address through
 * MakeAddress. In the channel classes a PlatformHandle owns each descriptor before it moves into
 * an endpoint, so an early return closes it. The constructors report failure by logging and
 * leaving their endpoints invalid.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/log_rate_limiter.h"
#include "base/logging.h"
#include "base/no_destructor.h"
#include "mojo/public/cpp/platform/platform_handle.h"

namespace mojo {
namespace {

constexpr int kListenBacklog = 4096;

// False when |path| is empty or too long for a socket address.
bool MakeAddress(const std::string& path, sockaddr_un* address) {
  memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  // The >= keeps room for a terminating zero, which the memset supplies: with a 108-byte sun_path,
  // as on Linux, 107 characters fit and 108 are refused.
  if (path.empty() || path.size() >= sizeof(address->sun_path)) return false;
  memcpy(address->sun_path, path.data(), path.size());
  return true;
}

}  // namespace

bool CreateSocketPair(int flags, int fds[2]) {
  if (socketpair(AF_UNIX, SOCK_STREAM | flags, 0, fds) == 0)
    return true;
  static base::NoDestructor<base::LogRateLimiter> limiter(base::Seconds(10));
  // Saved because the limiter and the logging can change errno, which PLOG prints and the caller
  // may read after a false return.
  const int error = errno;
  size_t held_back;
  if (limiter->ShouldLog(&held_back)) {
    errno = error;
    PLOG(ERROR) << "socketpair" << base::LogRateLimiter::HeldBack(held_back);
  }
  errno = error;
  return false;
}

PlatformChannel::PlatformChannel() {
  int fds[2];
  if (!CreateSocketPair(SOCK_CLOEXEC, fds))
    return;
  local_ = PlatformChannelEndpoint(PlatformHandle(fds[0]));
  remote_ = PlatformChannelEndpoint(PlatformHandle(fds[1]));
}

NamedPlatformChannel::NamedPlatformChannel(const Options& options) {
  const std::string& path = options.server_name;
  sockaddr_un address;
  if (!MakeAddress(path, &address)) {
    LOG(ERROR) << "Invalid socket path: " << path;
    return;
  }
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  std::error_code error;
  // A bare name such as "sock" has an empty parent and needs no directory.
  if (!parent.empty() && !std::filesystem::exists(parent, error) &&
      !std::filesystem::create_directories(parent, error)) {
    LOG(ERROR) << "Cannot create directory " << parent.string() << ": "
               << error.message();
    return;
  }
  // bind fails with EADDRINUSE if the path exists, even when no process uses that socket any more.
  // ENOENT means there was nothing to remove.
  if (unlink(path.c_str()) != 0 && errno != ENOENT)
    PLOG(WARNING) << "Cannot remove " << path;
  PlatformHandle socket_handle(
      socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket_handle.is_valid()) {
    PLOG(ERROR) << "socket";
    return;
  }
  if (bind(socket_handle.GetFD(), reinterpret_cast<sockaddr*>(&address),
           sizeof(address)) != 0) {
    PLOG(ERROR) << "bind " << path;
    return;
  }
  if (options.socket_mode && chmod(path.c_str(), *options.socket_mode) != 0) {
    PLOG(ERROR) << "chmod " << path;
    return;
  }
  if (listen(socket_handle.GetFD(), kListenBacklog) != 0) {
    PLOG(ERROR) << "listen " << path;
    return;
  }
  // Set last, so a valid server endpoint is one that already listens.
  server_ = PlatformChannelServerEndpoint(std::move(socket_handle));
}

PlatformChannelEndpoint NamedPlatformChannel::ConnectToServer(
    const std::string& server_name) {
  int error = 0;
  PlatformChannelEndpoint endpoint = ConnectToServer(server_name, &error);
  if (!endpoint.is_valid()) {
    // PLOG reads errno, which closing the failed socket may have changed since the overload stored
    // its value.
    errno = error;
    PLOG(ERROR) << "connect " << server_name;
  }
  return endpoint;
}

PlatformChannelEndpoint NamedPlatformChannel::ConnectToServer(
    const std::string& server_name,
    int* error) {
  *error = 0;
  sockaddr_un address;
  if (!MakeAddress(server_name, &address)) {
    *error = EINVAL;
    return PlatformChannelEndpoint();
  }
  // Non-blocking: a server whose backlog is full fails the attempt
  // (EAGAIN) instead of holding the caller's thread until it accepts.
  PlatformHandle socket_handle(
      socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket_handle.is_valid()) {
    *error = errno;
    return PlatformChannelEndpoint();
  }
  int result;
  // A signal can interrupt connect, so EINTR is retried. errno counts only after a failure, since
  // success does not clear it.
  do {
    result = connect(socket_handle.GetFD(),
                     reinterpret_cast<sockaddr*>(&address), sizeof(address));
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    *error = errno;
    return PlatformChannelEndpoint();
  }
  return PlatformChannelEndpoint(std::move(socket_handle));
}

}  // namespace mojo
