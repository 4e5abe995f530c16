/*
 * Wraps a non-blocking stream socket whose operations either finish at once or wait for the IO
 * thread's message pump. Accept, Connect, Read and Write try the system call first; if it would
 * block, they watch the descriptor, keep the arguments and callback in members, and return
 * ERR_IO_PENDING. The pump then calls the OnFileCan methods, which pick the waiting operation from
 * those members and retry it. A callback runs just for an operation that returned ERR_IO_PENDING.
 * One read and one write or connect can wait at a time.
 */
#include "net/socket/socket_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "base/check.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "base/task/current_thread.h"
#include "net/base/net_errors.h"

namespace net {
namespace {

// Returns -1 with errno set on failure, which the callers translate. The other status flags are
// kept.
int SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags == -1) return -1;
  if (flags & O_NONBLOCK) return 0;
  return fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// The pending socket error of a connect in progress.
int GetConnectError(int fd) {
  int os_error = 0;
  socklen_t length = sizeof(os_error);
  // Reading SO_ERROR also clears it, so the result has to be used now. If the query itself fails,
  // its errno takes the place of the socket's error.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &os_error, &length) < 0) {
    os_error = errno;
  }
  return ConnectErrnoToNetError(os_error);
}

// What a one-byte peek, without waiting, finds on a connection.
enum class PeekResult { kNotConnected, kDataWaiting, kIdle };

PeekResult PeekConnection(int fd) {
  char c;
  // Peeking leaves the byte in the queue for the next real read.
  ssize_t result = HANDLE_EINTR(recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT));
  if (result > 0) return PeekResult::kDataWaiting;
  // 0 is an orderly shutdown by the peer.
  if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    return PeekResult::kIdle;
  }
  return PeekResult::kNotConnected;
}

}  // namespace

int ConnectErrnoToNetError(int os_error) {
  switch (os_error) {
    case EACCES:
      return ERR_NETWORK_ACCESS_DENIED;
    case ETIMEDOUT:
      return ERR_CONNECTION_TIMED_OUT;
    case EINPROGRESS:
      return ERR_IO_PENDING;
    // The general mapping applies, except that its catch-all ERR_FAILED is narrowed to a
    // connection failure.
    default: {
      int error = ErrnoToNetError(os_error);
      return error == ERR_FAILED ? ERR_CONNECTION_FAILED : error;
    }
  }
}

SocketPosix::SocketPosix()
    : accept_watcher_(FROM_HERE),
      read_watcher_(FROM_HERE),
      write_watcher_(FROM_HERE) {}

SocketPosix::~SocketPosix() { Close(); }

// The socket must be unopened or closed. After a failure past socket(), it is closed again and
// Open may be retried.
int SocketPosix::Open(int address_family) {
  DCHECK_EQ(-1, socket_fd_);
  socket_fd_ = socket(address_family, SOCK_STREAM | SOCK_CLOEXEC,
                      address_family == AF_UNIX ? 0 : IPPROTO_TCP);
  if (socket_fd_ < 0) {
    PLOG(ERROR) << "CreatePlatformSocket() failed";
    return ErrnoToNetError(errno);
  }
  if (SetNonBlocking(socket_fd_) != 0) {
    // The error is saved before Close, whose own system calls may overwrite errno.
    int error = ErrnoToNetError(errno);
    Close();
    return error;
  }
  return OK;
}

// Takes ownership of |socket_fd| even on failure, when Close releases it.
int SocketPosix::TakeConnectedSocket(int socket_fd,
                                     const SocketAddressBuffer& peer) {
  DCHECK_EQ(-1, socket_fd_);
  socket_fd_ = socket_fd;
  if (SetNonBlocking(socket_fd_) != 0) {
    int error = ErrnoToNetError(errno);
    Close();
    return error;
  }
  peer_address_ = std::make_unique<SocketAddressBuffer>(peer);
  return OK;
}

int SocketPosix::Bind(const SocketAddressBuffer& address) {
  if (bind(socket_fd_, address.address, address.length) < 0) {
    PLOG(ERROR) << "bind() failed";
    return ErrnoToNetError(errno);
  }
  return OK;
}

int SocketPosix::Listen(int backlog) {
  if (listen(socket_fd_, backlog) < 0) {
    PLOG(ERROR) << "listen() failed";
    return ErrnoToNetError(errno);
  }
  return OK;
}

// When this returns ERR_IO_PENDING, |socket| must stay valid until the callback runs or the socket
// is closed, because the result is stored through it later.
int SocketPosix::Accept(std::unique_ptr<SocketPosix>* socket,
                        CompletionOnceCallback callback) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  DCHECK(!accept_callback_);
  int result = DoAccept(socket);
  if (result != ERR_IO_PENDING) return result;
  if (!Watch(base::MessagePumpForIO::WATCH_READ, &accept_watcher_)) {
    LOG(ERROR) << "WatchFileDescriptor failed on accept";
    return ERR_FAILED;
  }
  accept_socket_ = socket;
  accept_callback_ = std::move(callback);
  return ERR_IO_PENDING;
}

int SocketPosix::DoAccept(std::unique_ptr<SocketPosix>* socket) {
  SocketAddressBuffer peer;
  int fd = HANDLE_EINTR(
      accept4(socket_fd_, peer.address, &peer.length, SOCK_CLOEXEC));
  if (fd < 0) {
    // A peer that gave up before we took it leaves nothing to accept.
    if (errno == ECONNABORTED) return ERR_IO_PENDING;
    return ErrnoToNetError(errno);
  }
  // The new object takes the descriptor at once, so a failure below closes it along with the
  // object.
  auto accepted = std::make_unique<SocketPosix>();
  int result = accepted->TakeConnectedSocket(fd, peer);
  if (result != OK) return result;
  *socket = std::move(accepted);
  return OK;
}

int SocketPosix::Connect(const SocketAddressBuffer& address,
                         CompletionOnceCallback callback) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  DCHECK(!waiting_connect_);
  // Stored before the outcome is known, so GetPeerAddress answers during the connect and after a
  // failure, until Close.
  peer_address_ = std::make_unique<SocketAddressBuffer>(address);
  int result =
      HANDLE_EINTR(connect(socket_fd_, address.address, address.length));
  if (result == 0) return OK;
  result = ConnectErrnoToNetError(errno);
  if (result != ERR_IO_PENDING) return result;

  if (!Watch(base::MessagePumpForIO::WATCH_WRITE, &write_watcher_)) {
    LOG(ERROR) << "WatchFileDescriptor failed on connect";
    return ERR_FAILED;
  }
  // A refusal may already be known (e.g. on loopback).
  result = GetConnectError(socket_fd_);
  // OK here means that no error is pending yet, not that the connect has finished, so it still
  // waits for writability. On a real error the watch is stopped, since no callback has been stored
  // for it.
  if (result != OK && result != ERR_IO_PENDING) {
    write_watcher_.StopWatchingFileDescriptor();
    return result;
  }
  // A connect shares the write callback and watcher with Write; |waiting_connect_| tells the two
  // apart when the descriptor becomes writable.
  write_callback_ = std::move(callback);
  waiting_connect_ = true;
  return ERR_IO_PENDING;
}

bool SocketPosix::IsConnected() const {
  if (socket_fd_ < 0 || waiting_connect_) return false;
  // Unread data counts as connected, even if the peer has already shut down behind it.
  return PeekConnection(socket_fd_) != PeekResult::kNotConnected;
}

bool SocketPosix::IsIdleConnected() const {
  if (socket_fd_ < 0 || waiting_connect_) return false;
  // Stricter than IsConnected: unread data also gives false.
  return PeekConnection(socket_fd_) == PeekResult::kIdle;
}

// A result of 0 means that the peer has ended the stream. |length| must be positive, or an empty
// read would look the same.
int SocketPosix::Read(IOBuffer* buffer, int length,
                      CompletionOnceCallback callback) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  DCHECK(!read_callback_ && !read_if_ready_callback_);
  DCHECK_GT(length, 0);
  int result = DoRead(buffer, length);
  if (result != ERR_IO_PENDING) return result;
  if (!Watch(base::MessagePumpForIO::WATCH_READ, &read_watcher_)) {
    LOG(ERROR) << "WatchFileDescriptor failed on read";
    return ERR_FAILED;
  }
  read_buffer_ = buffer;
  read_length_ = length;
  read_callback_ = std::move(callback);
  return ERR_IO_PENDING;
}

// Does not try to read first. The callback gets OK once the descriptor is readable, and the caller
// then issues its own Read, so no buffer is tied up while waiting.
int SocketPosix::ReadWhenReady(CompletionOnceCallback callback) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  DCHECK(!read_callback_ && !read_if_ready_callback_);
  if (!Watch(base::MessagePumpForIO::WATCH_READ, &read_watcher_)) {
    LOG(ERROR) << "WatchFileDescriptor failed on read";
    return ERR_FAILED;
  }
  read_if_ready_callback_ = std::move(callback);
  return ERR_IO_PENDING;
}

// The callback is dropped without being run.
int SocketPosix::CancelReadWhenReady() {
  read_watcher_.StopWatchingFileDescriptor();
  read_if_ready_callback_.Reset();
  return OK;
}

int SocketPosix::DoRead(IOBuffer* buffer, int length) {
  ssize_t result = HANDLE_EINTR(read(socket_fd_, buffer->data(), length));
  return result >= 0 ? static_cast<int>(result) : ErrnoToNetError(errno);
}

// The result may be less than |length|, since send can accept part of the data; sending the rest
// is up to the caller.
int SocketPosix::Write(IOBuffer* buffer, int length,
                       CompletionOnceCallback callback) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  DCHECK(!write_callback_);
  DCHECK_GT(length, 0);
  int result = DoWrite(buffer, length);
  if (result != ERR_IO_PENDING) return result;
  if (!Watch(base::MessagePumpForIO::WATCH_WRITE, &write_watcher_)) {
    LOG(ERROR) << "WatchFileDescriptor failed on write";
    return ERR_FAILED;
  }
  write_buffer_ = buffer;
  write_length_ = length;
  write_callback_ = std::move(callback);
  return ERR_IO_PENDING;
}

int SocketPosix::DoWrite(IOBuffer* buffer, int length) {
  ssize_t result =
      HANDLE_EINTR(send(socket_fd_, buffer->data(), length, MSG_NOSIGNAL));
  return result >= 0 ? static_cast<int>(result) : ErrnoToNetError(errno);
}

int SocketPosix::GetLocalAddress(SocketAddressBuffer* address) const {
  // getsockname reads the length as the room available and overwrites it with the size used, so it
  // is reset first.
  address->length = sizeof(address->storage);
  if (getsockname(socket_fd_, address->address, &address->length) < 0) {
    return ErrnoToNetError(errno);
  }
  return OK;
}

int SocketPosix::GetPeerAddress(SocketAddressBuffer* address) const {
  if (!peer_address_) return ERR_SOCKET_NOT_CONNECTED;
  *address = *peer_address_;
  return OK;
}

// Pending callbacks are dropped without being run. Watching stops before the descriptor is closed,
// because the kernel may give the same number to another file at once. Calling this again is
// harmless, and it leaves the object ready for Open.
void SocketPosix::Close() {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  accept_watcher_.StopWatchingFileDescriptor();
  read_watcher_.StopWatchingFileDescriptor();
  write_watcher_.StopWatchingFileDescriptor();
  if (socket_fd_ >= 0) {
    // An interrupted close is not retried: Linux has already released the descriptor, and a second
    // close could hit a new owner of that number.
    if (IGNORE_EINTR(close(socket_fd_)) < 0) {
      PLOG(ERROR) << "close() failed";
    }
    socket_fd_ = -1;
  }
  accept_socket_ = nullptr;
  accept_callback_.Reset();
  read_buffer_ = nullptr;
  read_length_ = 0;
  read_callback_.Reset();
  read_if_ready_callback_.Reset();
  write_buffer_ = nullptr;
  write_length_ = 0;
  write_callback_.Reset();
  waiting_connect_ = false;
  peer_address_.reset();
}

bool SocketPosix::Watch(int mode,
                        base::MessagePumpForIO::FdWatchController* controller) {
  // A persistent watch keeps reporting until stopped, so a handler whose retry is still pending
  // can simply return.
  return base::CurrentIOThread::Get()->WatchFileDescriptor(
      socket_fd_, /*persistent=*/true, mode, controller, this);
}

// The accept and read watchers both report here, so the stored callbacks decide which operation is
// meant.
void SocketPosix::OnFileCanReadWithoutBlocking(int) {
  if (accept_callback_) {
    OnAcceptReady();
  } else if (read_if_ready_callback_) {
    // The watch ends before the callback, which may start a new read.
    read_watcher_.StopWatchingFileDescriptor();
    std::move(read_if_ready_callback_).Run(OK);
  } else if (read_callback_) {
    OnReadReady();
  }
}

void SocketPosix::OnFileCanWriteWithoutBlocking(int) {
  if (waiting_connect_) {
    OnConnectReady();
  } else if (write_callback_) {
    OnWriteReady();
  }
}

void SocketPosix::OnAcceptReady() {
  int result = DoAccept(accept_socket_);
  if (result == ERR_IO_PENDING) return;
  accept_watcher_.StopWatchingFileDescriptor();
  // State is cleared before the callback runs, because the callback may start another accept or
  // destroy this object; no member is touched afterwards. The other handlers below follow the same
  // order.
  accept_socket_ = nullptr;
  std::move(accept_callback_).Run(result);
}

void SocketPosix::OnConnectReady() {
  int result = GetConnectError(socket_fd_);
  if (result == ERR_IO_PENDING) return;
  write_watcher_.StopWatchingFileDescriptor();
  // Cleared first, so that the callback already sees IsConnected test the connection and may call
  // Write.
  waiting_connect_ = false;
  std::move(write_callback_).Run(result);
}

void SocketPosix::OnReadReady() {
  int result = DoRead(read_buffer_.get(), read_length_);
  // The wake-up may find nothing to read after all; the buffer and callback then stay in place for
  // the next one.
  if (result == ERR_IO_PENDING) return;
  read_watcher_.StopWatchingFileDescriptor();
  read_buffer_ = nullptr;
  read_length_ = 0;
  std::move(read_callback_).Run(result);
}

void SocketPosix::OnWriteReady() {
  // One successful send completes the operation, even when it took part of the data.
  int result = DoWrite(write_buffer_.get(), write_length_);
  if (result == ERR_IO_PENDING) return;
  write_watcher_.StopWatchingFileDescriptor();
  write_buffer_ = nullptr;
  write_length_ = 0;
  std::move(write_callback_).Run(result);
}

}  // namespace net
