// Owned file descriptors used to set up connections between processes.
#ifndef MOJO_PUBLIC_CPP_PLATFORM_PLATFORM_HANDLE_H_
#define MOJO_PUBLIC_CPP_PLATFORM_PLATFORM_HANDLE_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>

#include "base/files/scoped_file.h"

namespace mojo {

class PlatformHandle {
 public:
  PlatformHandle() = default;
  explicit PlatformHandle(int fd) : fd_(fd) {}
  PlatformHandle(PlatformHandle&&) = default;
  PlatformHandle& operator=(PlatformHandle&&) = default;

  bool is_valid() const { return fd_.is_valid(); }
  int GetFD() const { return fd_.get(); }
  int ReleaseFD() { return fd_.release(); }
  void reset() { fd_.reset(); }

 private:
  base::ScopedFD fd_;
};

// One end of a connection between two processes.
class PlatformChannelEndpoint {
 public:
  PlatformChannelEndpoint() = default;
  explicit PlatformChannelEndpoint(PlatformHandle handle)
      : handle_(std::move(handle)) {}
  PlatformChannelEndpoint(PlatformChannelEndpoint&&) = default;
  PlatformChannelEndpoint& operator=(PlatformChannelEndpoint&&) = default;

  bool is_valid() const { return handle_.is_valid(); }
  const PlatformHandle& platform_handle() const { return handle_; }
  PlatformHandle TakePlatformHandle() { return std::move(handle_); }
  void reset() { handle_.reset(); }

 private:
  PlatformHandle handle_;
};

// A listening socket; each accepted connection is a PlatformChannelEndpoint.
class PlatformChannelServerEndpoint {
 public:
  PlatformChannelServerEndpoint() = default;
  explicit PlatformChannelServerEndpoint(PlatformHandle handle)
      : handle_(std::move(handle)) {}
  PlatformChannelServerEndpoint(PlatformChannelServerEndpoint&&) = default;
  PlatformChannelServerEndpoint& operator=(PlatformChannelServerEndpoint&&) =
      default;

  bool is_valid() const { return handle_.is_valid(); }
  const PlatformHandle& platform_handle() const { return handle_; }
  PlatformHandle TakePlatformHandle() { return std::move(handle_); }

 private:
  PlatformHandle handle_;
};

// socketpair(AF_UNIX, SOCK_STREAM | |flags|, 0, |fds|). A failure is
// logged, at most one line per interval however many fail (a process out
// of descriptors fails every new pipe at once).
bool CreateSocketPair(int flags, int fds[2]);

// A connected pair, for a process and the child it starts.
class PlatformChannel {
 public:
  PlatformChannel();
  PlatformChannelEndpoint TakeLocalEndpoint() { return std::move(local_); }
  PlatformChannelEndpoint TakeRemoteEndpoint() { return std::move(remote_); }

 private:
  PlatformChannelEndpoint local_;
  PlatformChannelEndpoint remote_;
};

// A unix stream socket at a path in the file system.
class NamedPlatformChannel {
 public:
  struct Options {
    std::string server_name;
    // When set, the socket file gets this mode between bind and listen:
    // no client can connect before it has it, and the process's umask
    // plays no part. A mode that cannot be set leaves the server invalid.
    std::optional<mode_t> socket_mode;
  };

  explicit NamedPlatformChannel(const Options& options);
  NamedPlatformChannel(NamedPlatformChannel&&) = default;

  // The listening end: the parent directory is created if missing, a file
  // left at the path is removed, then the socket is bound, given its mode
  // and listens.
  // Invalid (with a log line) on failure.
  PlatformChannelServerEndpoint TakeServerEndpoint() {
    return std::move(server_);
  }

  // Connects to the server at |server_name|; invalid on failure. Never
  // waits: a server that cannot take the connection at once (its backlog
  // is full) is a failure (EAGAIN). The socket returned is non-blocking.
  static PlatformChannelEndpoint ConnectToServer(
      const std::string& server_name);
  // The same without a log line: on failure |error| holds the errno value
  // (EINVAL for an unusable path). For callers that retry and log once.
  static PlatformChannelEndpoint ConnectToServer(
      const std::string& server_name,
      int* error);

 private:
  PlatformChannelServerEndpoint server_;
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_PLATFORM_PLATFORM_HANDLE_H_
