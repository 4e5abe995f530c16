/*
 * Connect, Accept, Read and Write share one shape. If the inner SocketPosix finishes at once, a
 * Handle...Completed method turns its result into the return value; if it returns ERR_IO_PENDING,
 * a ...Completed method later runs that same handler and passes its result to the callback.
 * Logging and error mapping thus sit in one place for both paths. Open must come before the other
 * operations, which DCHECK for it, while the address getters report a missing socket as an error.
 * Pending callbacks hold a plain pointer to the object.
 */
#include "net/socket/tcp_socket_posix.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <utility>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "net/base/address_tracker_linux.h"
#include "net/base/net_errors.h"

namespace net {
namespace {

// Serves both as the idle time before the first probe and as the gap between probes.
constexpr int kTcpKeepAliveSeconds = 45;
// tcpi_rtt and the fields before it.
constexpr socklen_t kTcpInfoMinimumLength = 72;

// Shared by the sockets of all threads. Relaxed order is enough because no other data is published
// through the counter.
std::atomic<int64_t> g_total_received_bytes{0};

// errno is read directly after the failed call, before anything else can overwrite it.
int SetIntOption(int fd, int level, int option, int value) {
  if (setsockopt(fd, level, option, &value, sizeof(value)) != 0) {
    return ErrnoToNetError(errno);
  }
  return OK;
}

// Whether the host has no usable network at all, from a fresh snapshot of
// the kernel's tables (taken only when a connect found no route).
bool HostHasNoNetwork() {
  AddressTrackerLinux tracker;
  tracker.Init();
  return tracker.CurrentConnectionType() == LINK_NONE;
}

base::Value::Dict AddressParams(const char* name, const IPEndPoint& address) {
  base::Value::Dict params;
  params.Set(name, address.ToString());
  return params;
}

}  // namespace

int64_t GetTotalReceivedBytes() {
  return g_total_received_bytes.load(std::memory_order_relaxed);
}

TCPSocketPosix::TCPSocketPosix(NetLog* net_log, const NetLogSource& creator)
    : net_log_(NetLogWithSource::Make(net_log, NetLogSourceType::SOCKET)) {
  // SOCKET_ALIVE spans the life of this object, not of a descriptor: the destructor ends it, and
  // Open and Close may run in between.
  net_log_.PutBeginWithSource(NetLogEventType::SOCKET_ALIVE, creator);
}

TCPSocketPosix::~TCPSocketPosix() {
  net_log_.PutEnd(NetLogEventType::SOCKET_ALIVE);
  Close();
}

int TCPSocketPosix::Open(AddressFamily family) {
  socket_ = std::make_unique<SocketPosix>();
  int result = socket_->Open(ToAddressFamily(family));
  // A failed open leaves socket_ null, so that a non-null socket_ stands for an open one in the
  // checks of the other methods.
  if (result != OK) socket_.reset();
  return result;
}

int TCPSocketPosix::Bind(const IPEndPoint& address) {
  DCHECK(socket_);
  SocketAddressBuffer storage;
  // An address that has no socket form is refused before the kernel is asked.
  if (!address.ToSocketAddress(storage.address, &storage.length)) {
    return ERR_ADDRESS_INVALID;
  }
  return socket_->Bind(storage);
}

int TCPSocketPosix::Listen(int backlog) {
  DCHECK(socket_);
  return socket_->Listen(backlog);
}

int TCPSocketPosix::Accept(std::unique_ptr<TCPSocketPosix>* socket,
                           IPEndPoint* address,
                           CompletionOnceCallback callback) {
  DCHECK(socket_);
  net_log_.PutBegin(NetLogEventType::TCP_ACCEPT);
  // The connection lands in accept_socket_ first, because the caller expects a TCPSocketPosix,
  // which HandleAcceptCompleted builds around it.
  int result = socket_->Accept(
      &accept_socket_,
      base::BindOnce(&TCPSocketPosix::AcceptCompleted, base::Unretained(this),
                     socket, address, std::move(callback)));
  if (result != ERR_IO_PENDING) {
    result = HandleAcceptCompleted(socket, address, result);
  }
  return result;
}

void TCPSocketPosix::AcceptCompleted(std::unique_ptr<TCPSocketPosix>* socket,
                                     IPEndPoint* address,
                                     CompletionOnceCallback callback,
                                     int result) {
  std::move(callback).Run(HandleAcceptCompleted(socket, address, result));
}

int TCPSocketPosix::HandleAcceptCompleted(
    std::unique_ptr<TCPSocketPosix>* socket, IPEndPoint* address, int result) {
  if (result == OK) {
    SocketAddressBuffer storage;
    IPEndPoint peer;
    // A connection whose peer cannot be determined, for instance because it is already gone, is
    // dropped and reported as a failed accept. The outputs stay untouched.
    if (accept_socket_->GetPeerAddress(&storage) != OK ||
        !peer.FromSocketAddress(storage.address, storage.length)) {
      accept_socket_.reset();
      result = ERR_ADDRESS_INVALID;
    } else {
      // The new socket logs to the same log and names the listening socket as its creator, which
      // ties the two together there.
      auto accepted = std::make_unique<TCPSocketPosix>(net_log_.net_log(),
                                                       net_log_.source());
      accepted->socket_ = std::move(accept_socket_);
      *socket = std::move(accepted);
      *address = peer;
      net_log_.PutEnd(NetLogEventType::TCP_ACCEPT, [&](NetLogCaptureMode) {
        return AddressParams("address", peer);
      });
      // Returning here keeps the code below from ending TCP_ACCEPT a second time.
      return OK;
    }
  }
  net_log_.PutEndWithError(NetLogEventType::TCP_ACCEPT, result);
  return result;
}

int TCPSocketPosix::Connect(const IPEndPoint& address,
                            CompletionOnceCallback callback) {
  DCHECK(socket_);
  // Outside a BeginConnectAttemptsLog/EndConnectAttemptsLog pair this attempt is the whole
  // connect, so it opens TCP_CONNECT itself and HandleConnectCompleted closes it.
  if (!logging_multiple_connect_attempts_) {
    LogConnectBegin(AddressList(address));
  }
  net_log_.PutBegin(
      NetLogEventType::TCP_CONNECT_ATTEMPT,
      [&](NetLogCaptureMode) { return AddressParams("address", address); });
  SocketAddressBuffer storage;
  if (!address.ToSocketAddress(storage.address, &storage.length)) {
    // Goes through the handler although nothing was sent, because the events begun above still
    // need their end. There is no system error to log, hence the 0.
    return HandleConnectCompleted(ERR_ADDRESS_INVALID, 0);
  }
  int result = socket_->Connect(
      storage, base::BindOnce(&TCPSocketPosix::ConnectCompleted,
                              base::Unretained(this), std::move(callback)));
  // errno is read as an argument, before the handler's logging can change it, and matters just
  // when |result| is an error.
  if (result != ERR_IO_PENDING) result = HandleConnectCompleted(result, errno);
  return result;
}

void TCPSocketPosix::ConnectCompleted(CompletionOnceCallback callback,
                                      int result) {
  // A connect that finishes later brings just a net error, so os_error is logged as 0.
  std::move(callback).Run(HandleConnectCompleted(result, 0));
}

int TCPSocketPosix::HandleConnectCompleted(int result, int os_error) {
  if (result != OK) {
    net_log_.PutEnd(NetLogEventType::TCP_CONNECT_ATTEMPT,
                    [os_error](NetLogCaptureMode) {
                      base::Value::Dict params;
                      params.Set("os_error", os_error);
                      return params;
                    });
    // Tells a host without a network from one unreachable address. The attempt's end is already
    // logged, but LogConnectEnd below and the caller both get the replaced error.
    if (result == ERR_ADDRESS_UNREACHABLE && HostHasNoNetwork()) {
      result = ERR_INTERNET_DISCONNECTED;
    }
  } else {
    net_log_.PutEnd(NetLogEventType::TCP_CONNECT_ATTEMPT);
  }
  // The flag must have the same value as when Connect tested it, or the begin and end of
  // TCP_CONNECT would not pair up.
  if (!logging_multiple_connect_attempts_) LogConnectEnd(result);
  return result;
}

void TCPSocketPosix::LogConnectBegin(const AddressList& addresses) {
  net_log_.PutBegin(NetLogEventType::TCP_CONNECT,
                    [&](NetLogCaptureMode) { return addresses.EventParams(); });
}

void TCPSocketPosix::LogConnectEnd(int net_error) {
  if (net_error != OK) {
    net_log_.PutEndWithError(NetLogEventType::TCP_CONNECT, net_error);
    return;
  }
  net_log_.PutEnd(NetLogEventType::TCP_CONNECT, [this](NetLogCaptureMode) {
    IPEndPoint local;
    IPEndPoint remote;
    base::Value::Dict params;
    int error = GetLocalAddress(&local);
    // The peer is asked for just if the local address was found; the first error is logged in
    // place of both addresses.
    if (error == OK) error = GetPeerAddress(&remote);
    if (error != OK) {
      params.Set("get_address_net_error", error);
    } else {
      params.Set("local_address", local.ToString());
      params.Set("remote_address", remote.ToString());
    }
    return params;
  });
}

// While the flag is set, Connect and HandleConnectCompleted log just their own attempt. Trying
// three addresses of which two fail gives one TCP_CONNECT around three TCP_CONNECT_ATTEMPT events.
void TCPSocketPosix::BeginConnectAttemptsLog(const AddressList& addresses) {
  DCHECK(!logging_multiple_connect_attempts_);
  logging_multiple_connect_attempts_ = true;
  LogConnectBegin(addresses);
}

// After a success, call this while the socket is still open, since LogConnectEnd reads both
// addresses from it.
void TCPSocketPosix::EndConnectAttemptsLog(int net_error) {
  DCHECK(logging_multiple_connect_attempts_);
  LogConnectEnd(net_error);
  logging_multiple_connect_attempts_ = false;
}

bool TCPSocketPosix::IsConnected() const {
  return socket_ && socket_->IsConnected();
}

bool TCPSocketPosix::IsIdleConnected() const {
  return socket_ && socket_->IsIdleConnected();
}

int TCPSocketPosix::Read(IOBuffer* buffer, int length,
                         CompletionOnceCallback callback) {
  DCHECK(socket_);
  // The bound callback takes its own reference, so a pending read still has its buffer if the
  // caller lets go of it.
  base::scoped_refptr<IOBuffer> held(buffer);
  int result = socket_->Read(
      buffer, length,
      base::BindOnce(&TCPSocketPosix::ReadCompleted, base::Unretained(this),
                     held, std::move(callback)));
  if (result != ERR_IO_PENDING)
    result = HandleReadCompleted(buffer, result, errno);
  return result;
}

// The callback goes straight to the inner socket without a handler: waiting for readiness consumes
// no bytes, so there is nothing to log or count.
int TCPSocketPosix::ReadWhenReady(CompletionOnceCallback callback) {
  DCHECK(socket_);
  return socket_->ReadWhenReady(std::move(callback));
}

int TCPSocketPosix::CancelReadWhenReady() {
  DCHECK(socket_);
  return socket_->CancelReadWhenReady();
}

void TCPSocketPosix::ReadCompleted(const base::scoped_refptr<IOBuffer>& buffer,
                                   CompletionOnceCallback callback,
                                   int result) {
  std::move(callback).Run(HandleReadCompleted(buffer.get(), result, errno));
}

int TCPSocketPosix::HandleReadCompleted(IOBuffer* buffer, int result,
                                        int os_error) {
  // Zero is the end of the stream, not an error. It is logged as a receipt of 0 bytes and leaves
  // the total as it was.
  if (result < 0) {
    net_log_.PutSocketErrorEvent(NetLogEventType::SOCKET_READ_ERROR, result,
                                 os_error);
    return result;
  }
  net_log_.PutByteCountEvent(NetLogEventType::SOCKET_BYTES_RECEIVED, result,
                             buffer->data());
  g_total_received_bytes.fetch_add(result, std::memory_order_relaxed);
  return result;
}

// The result may be smaller than |length|; the caller then has to send the rest with another
// Write. As in Read, the bound reference keeps the buffer for a pending write.
int TCPSocketPosix::Write(IOBuffer* buffer, int length,
                          CompletionOnceCallback callback) {
  DCHECK(socket_);
  base::scoped_refptr<IOBuffer> held(buffer);
  int result = socket_->Write(
      buffer, length,
      base::BindOnce(&TCPSocketPosix::WriteCompleted, base::Unretained(this),
                     held, std::move(callback)));
  if (result != ERR_IO_PENDING) {
    result = HandleWriteCompleted(buffer, result, errno);
  }
  return result;
}

void TCPSocketPosix::WriteCompleted(const base::scoped_refptr<IOBuffer>& buffer,
                                    CompletionOnceCallback callback,
                                    int result) {
  std::move(callback).Run(HandleWriteCompleted(buffer.get(), result, errno));
}

int TCPSocketPosix::HandleWriteCompleted(IOBuffer* buffer, int result,
                                         int os_error) {
  if (result < 0) {
    net_log_.PutSocketErrorEvent(NetLogEventType::SOCKET_WRITE_ERROR, result,
                                 os_error);
    return result;
  }
  // Logs the bytes that were taken, |result|, not the length asked for. Unlike reads, writes are
  // not added to a process-wide total.
  net_log_.PutByteCountEvent(NetLogEventType::SOCKET_BYTES_SENT, result,
                             buffer->data());
  return result;
}

int TCPSocketPosix::GetLocalAddress(IPEndPoint* address) const {
  // An open socket is enough here, so that a bound or listening socket can report the port it was
  // given. GetPeerAddress asks for a connection instead.
  if (!socket_) return ERR_SOCKET_NOT_CONNECTED;
  SocketAddressBuffer storage;
  int result = socket_->GetLocalAddress(&storage);
  if (result != OK) return result;
  if (!address->FromSocketAddress(storage.address, storage.length)) {
    return ERR_ADDRESS_INVALID;
  }
  return OK;
}

int TCPSocketPosix::GetPeerAddress(IPEndPoint* address) const {
  if (!IsConnected()) return ERR_SOCKET_NOT_CONNECTED;
  SocketAddressBuffer storage;
  int result = socket_->GetPeerAddress(&storage);
  if (result != OK) return result;
  if (!address->FromSocketAddress(storage.address, storage.length)) {
    return ERR_ADDRESS_INVALID;
  }
  return OK;
}

// Meant for the time between Open and Bind. It lets a restarted server bind its port while old
// connections still linger in TIME_WAIT.
int TCPSocketPosix::ApplyServerDefaults() {
  DCHECK(socket_);
  return SetIntOption(socket_->socket_fd(), SOL_SOCKET, SO_REUSEADDR, 1);
}

bool TCPSocketPosix::ApplyClientDefaults() {
  // The outcome of TCP_NODELAY is ignored; the return value speaks for keep-alive alone.
  SetNoDelay(true);
  return SetKeepAlive(true, kTcpKeepAliveSeconds);
}

// Turning keep-alive on takes three options, and a failure part way returns false with the earlier
// ones still set. With a delay of 45 the first probe goes out after 45 idle seconds and unanswered
// ones repeat every 45. Turning it off ignores |delay_seconds|.
bool TCPSocketPosix::SetKeepAlive(bool enable, int delay_seconds) {
  if (!socket_) return false;
  int fd = socket_->socket_fd();
  if (SetIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, enable ? 1 : 0) != OK) {
    PLOG(ERROR) << "Failed to set SO_KEEPALIVE on fd: " << fd;
    return false;
  }
  if (!enable) return true;
  if (SetIntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, delay_seconds) != OK) {
    PLOG(ERROR) << "Failed to set TCP_KEEPIDLE on fd: " << fd;
    return false;
  }
  if (SetIntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, delay_seconds) != OK) {
    PLOG(ERROR) << "Failed to set TCP_KEEPINTVL on fd: " << fd;
    return false;
  }
  return true;
}

bool TCPSocketPosix::SetNoDelay(bool no_delay) {
  if (!socket_) return false;
  return SetIntOption(socket_->socket_fd(), IPPROTO_TCP, TCP_NODELAY,
                      no_delay ? 1 : 0) == OK;
}

// Linux doubles the requested size for its own bookkeeping and caps it at a system limit, so the
// size in effect can differ from |size|.
int TCPSocketPosix::SetReceiveBufferSize(int32_t size) {
  DCHECK(socket_);
  return SetIntOption(socket_->socket_fd(), SOL_SOCKET, SO_RCVBUF, size);
}

int TCPSocketPosix::SetSendBufferSize(int32_t size) {
  DCHECK(socket_);
  return SetIntOption(socket_->socket_fd(), SOL_SOCKET, SO_SNDBUF, size);
}

bool TCPSocketPosix::IsValid() const {
  return socket_ && socket_->socket_fd() >= 0;
}

// May be called repeatedly, as resetting a null pointer does nothing. The object and its log
// source remain, so Open can follow.
void TCPSocketPosix::Close() {
  socket_.reset();
  accept_socket_.reset();
}

std::optional<base::TimeDelta> TCPSocketPosix::EstimatedRtt() const {
  if (!socket_) return std::nullopt;
  tcp_info info = {};
  socklen_t length = sizeof(info);
  // The kernel sets |length| to what it filled in. Below the minimum, tcpi_rtt was not written and
  // would read as the 0 set above.
  if (getsockopt(socket_->socket_fd(), IPPROTO_TCP, TCP_INFO, &info, &length) !=
          0 ||
      length < kTcpInfoMinimumLength) {
    return std::nullopt;
  }
  // The kernel reports microseconds. A reading of 0 is raised to 1, so a returned estimate is
  // above zero; 250 stays 250.
  return base::TimeDelta::FromMicroseconds(
      std::max<uint32_t>(info.tcpi_rtt, 1));
}

}  // namespace net
