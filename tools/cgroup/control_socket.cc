/*
 * Opens the daemon's listening socket and serves a client on it without blocking the thread.
 * CreateControlSocket first judges what already lies at the path, then binds and listens. A
 * ControlConnection does nothing until Start, which arms a time limit and waits for the command;
 * "dump-all" moves it on to a write phase that lasts until the answer is sent. Success, a
 * different command, an error and the time limit all end in Finish, which closes the descriptor
 * and posts the owner's callback.
 */
#include "tools/cgroup/control_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "base/task/single_thread_task_runner.h"

namespace ondrel::cgroupstats {
namespace {

constexpr size_t kMaxRequestSize = 4096;
constexpr char kDumpAllCommand[] = "dump-all";

// Whether a socket at |address| takes connections (or might: a full
// backlog, a refused permission). Only a refusal, or the entry gone, shows
// that nobody listens there.
bool SocketAnswers(const sockaddr_un& address) {
  base::ScopedFD probe(
      socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  // Without a probe nothing shows that the path is stale, so it counts as in use.
  if (!probe.is_valid()) return true;
  if (HANDLE_EINTR(connect(probe.get(),
                           reinterpret_cast<const sockaddr*>(&address),
                           sizeof(address))) == 0) {
    return true;
  }
  // The probe is non-blocking, so a full backlog shows up here as EAGAIN instead of a wait, and
  // counts as an answer.
  return errno != ECONNREFUSED && errno != ENOENT;
}

}  // namespace

base::FilePath ControlSocketPath() {
  const char* path = getenv(kControlSocketVariable);
  return base::FilePath(path && *path ? path : kControlSocketPath);
}

base::ScopedFD CreateControlSocket(const base::FilePath& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // An equal length is refused as well, since one byte must remain for the terminating null: where
  // sun_path has 108 bytes, the longest path is 107. The memcpy below copies no null and relies on
  // the zeroed struct for it.
  if (path.value().size() >= sizeof(address.sun_path)) {
    LOG(ERROR) << "Failed to bind to socket: path too long: " << path.value();
    return base::ScopedFD();
  }
  memcpy(address.sun_path, path.value().data(), path.value().size());

  struct stat existing;
  // lstat does not follow a symbolic link, so a link is judged as itself and refused as not being
  // a socket, wherever it points.
  if (lstat(path.value().c_str(), &existing) == 0) {
    if (existing.st_uid != geteuid()) {
      LOG(ERROR) << "Control socket path " << path.value()
                 << " belongs to another user (uid " << existing.st_uid
                 << "); not replacing it.";
      return base::ScopedFD();
    }
    if (!S_ISSOCK(existing.st_mode)) {
      LOG(ERROR) << "Control socket path " << path.value()
                 << " is not a socket; not replacing it.";
      return base::ScopedFD();
    }
    if (SocketAnswers(address)) {
      LOG(ERROR) << "Control socket path " << path.value()
                 << " is in use; not replacing it.";
      return base::ScopedFD();
    }
    // bind fails with EADDRINUSE while an entry exists, even one nobody listens on.
    unlink(path.value().c_str());
  }

  base::ScopedFD fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.is_valid()) {
    LOG(ERROR) << "Failed to create socket.";
    return base::ScopedFD();
  }
  // The present flags are read first so that setting O_NONBLOCK keeps the others.
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    LOG(ERROR) << "Failed to set socket to non-blocking: " << strerror(errno);
    return base::ScopedFD();
  }
  // The socket file is created owner-only; a wider umask would leave a
  // moment where others could connect.
  mode_t previous_mask = umask(0177);
  int bound = bind(fd.get(), reinterpret_cast<const sockaddr*>(&address),
                   sizeof(address));
  int bind_errno = errno;
  umask(previous_mask);
  if (bound != 0) {
    LOG(ERROR) << "Failed to bind to socket: " << strerror(bind_errno);
    return base::ScopedFD();
  }
  if (listen(fd.get(), 1) != 0) {
    LOG(ERROR) << "Failed to listen on socket: " << strerror(errno);
    return base::ScopedFD();
  }
  return fd;
}

ControlConnection::ControlConnection(base::ScopedFD fd,
                                     base::OnceCallback<std::string()> dump_all,
                                     base::OnceClosure done)
    : fd_(std::move(fd)),
      dump_all_(std::move(dump_all)),
      done_(std::move(done)) {}

ControlConnection::~ControlConnection() = default;

// Unretained is enough because the timer and both watches are members and end with this object.
// The timer is not restarted for the write phase: reading and writing share one limit.
void ControlConnection::Start() {
  time_limit_.Start(
      FROM_HERE, kControlClientTimeLimit,
      base::BindOnce(&ControlConnection::OnTimeLimit, base::Unretained(this)));
  read_watch_ = base::FileDescriptorWatcher::WatchReadable(
      fd_.get(), base::BindRepeating(&ControlConnection::OnReadable,
                                     base::Unretained(this)));
  if (!read_watch_) Finish();
}

void ControlConnection::OnReadable() {
  char buffer[kMaxRequestSize] = {};
  ssize_t n = HANDLE_EINTR(read(fd_.get(), buffer, sizeof(buffer)));
  // A wakeup without data keeps the watch and waits for the next one.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  // One read is taken as the whole command, so the watch goes now; a client that has closed its
  // end would otherwise keep waking it.
  read_watch_.reset();
  if (n < 0) {
    LOG(ERROR) << "Error reading from socket.";
    Finish();
    return;
  }
  // The command ends at the first null byte or at the end of the data: "dump-all\0junk" matches,
  // "dump-all\n" does not. A client that closed without sending gives n = 0 and an empty command.
  std::string command(buffer, strnlen(buffer, static_cast<size_t>(n)));
  if (command != kDumpAllCommand) {
    Finish();
    return;
  }
  LOG(INFO) << "Dumping all stats.";
  answer_ = std::move(dump_all_).Run();
  write_watch_ = base::FileDescriptorWatcher::WatchWritable(
      fd_.get(), base::BindRepeating(&ControlConnection::OnWritable,
                                     base::Unretained(this)));
  if (!write_watch_) Finish();
}

void ControlConnection::OnWritable() {
  // send may take only part: after 4000 of 10000 bytes, the next wakeup goes on at offset 4000
  // with 6000 left. MSG_NOSIGNAL turns a client that has gone into an EPIPE error instead of a
  // SIGPIPE that would end the daemon.
  ssize_t n = HANDLE_EINTR(send(fd_.get(), answer_.data() + written_,
                                answer_.size() - written_, MSG_NOSIGNAL));
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n < 0) {
    LOG(ERROR) << "Socket write saw an error: " << strerror(errno);
    Finish();
    return;
  }
  written_ += static_cast<size_t>(n);
  if (written_ == answer_.size()) Finish();
}

void ControlConnection::OnTimeLimit() {
  LOG(WARNING) << "Control client took too long; closing the connection.";
  Finish();
}

void ControlConnection::Finish() {
  // The watches go before the descriptor they refer to is closed.
  read_watch_.reset();
  write_watch_.reset();
  time_limit_.Stop();
  fd_.reset();
  // Posted, not run, so that the owner can delete this object without one of its methods still on
  // the stack. Moving |done_| empties it, so a second call would post nothing.
  if (done_) {
    base::SingleThreadTaskRunner::GetCurrentDefault()->PostTask(
        FROM_HERE, std::move(done_));
  }
}

}  // namespace ondrel::cgroupstats
