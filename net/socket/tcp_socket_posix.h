// A TCP socket: SocketPosix plus TCP options, endpoint conversion and
// network-log events.

#ifndef NET_SOCKET_TCP_SOCKET_POSIX_H_
#define NET_SOCKET_TCP_SOCKET_POSIX_H_

#include <cstdint>
#include <memory>
#include <optional>

#include "base/time/time.h"
#include "net/base/address_family.h"
#include "net/base/address_list.h"
#include "net/base/completion_once_callback.h"
#include "net/base/io_buffer.h"
#include "net/base/ip_endpoint.h"
#include "net/log/net_log_with_source.h"
#include "net/socket/socket_posix.h"

namespace net {

// Bytes received by every TCP socket of the process.
int64_t GetTotalReceivedBytes();

class TCPSocketPosix {
 public:
  // Logs to |net_log| (the process-wide log when null) under a new socket
  // source that refers to |creator|.
  TCPSocketPosix(NetLog* net_log, const NetLogSource& creator);
  TCPSocketPosix(const TCPSocketPosix&) = delete;
  TCPSocketPosix& operator=(const TCPSocketPosix&) = delete;
  virtual ~TCPSocketPosix();

  int Open(AddressFamily family);
  int Bind(const IPEndPoint& address);
  int Listen(int backlog);
  // The accepted connection goes to |*socket| and its peer to |*address|.
  int Accept(std::unique_ptr<TCPSocketPosix>* socket, IPEndPoint* address,
             CompletionOnceCallback callback);
  int Connect(const IPEndPoint& address, CompletionOnceCallback callback);
  bool IsConnected() const;
  bool IsIdleConnected() const;

  int Read(IOBuffer* buffer, int length, CompletionOnceCallback callback);
  int ReadWhenReady(CompletionOnceCallback callback);
  int CancelReadWhenReady();
  int Write(IOBuffer* buffer, int length, CompletionOnceCallback callback);

  int GetLocalAddress(IPEndPoint* address) const;
  int GetPeerAddress(IPEndPoint* address) const;

  // SO_REUSEADDR.
  int ApplyServerDefaults();
  // TCP_NODELAY and keep-alive probes every 45 s.
  bool ApplyClientDefaults();
  bool SetKeepAlive(bool enable, int delay_seconds);
  bool SetNoDelay(bool no_delay);
  int SetReceiveBufferSize(int32_t size);
  int SetSendBufferSize(int32_t size);

  bool IsValid() const;
  void Close();

  // The kernel's smoothed round-trip time, when it has one.
  std::optional<base::TimeDelta> EstimatedRtt() const;

  // Wraps several Connect attempts in one connect event.
  void BeginConnectAttemptsLog(const AddressList& addresses);
  void EndConnectAttemptsLog(int net_error);

  const NetLogWithSource& net_log() const { return net_log_; }
  int socket_fd() const { return socket_ ? socket_->socket_fd() : -1; }

 private:
  void AcceptCompleted(std::unique_ptr<TCPSocketPosix>* socket,
                       IPEndPoint* address, CompletionOnceCallback callback,
                       int result);
  int HandleAcceptCompleted(std::unique_ptr<TCPSocketPosix>* socket,
                            IPEndPoint* address, int result);
  void ConnectCompleted(CompletionOnceCallback callback, int result);
  int HandleConnectCompleted(int result, int os_error);
  void LogConnectBegin(const AddressList& addresses);
  void LogConnectEnd(int net_error);
  void ReadCompleted(const base::scoped_refptr<IOBuffer>& buffer,
                     CompletionOnceCallback callback, int result);
  int HandleReadCompleted(IOBuffer* buffer, int result, int os_error);
  void WriteCompleted(const base::scoped_refptr<IOBuffer>& buffer,
                      CompletionOnceCallback callback, int result);
  int HandleWriteCompleted(IOBuffer* buffer, int result, int os_error);

  std::unique_ptr<SocketPosix> socket_;
  std::unique_ptr<SocketPosix> accept_socket_;
  bool logging_multiple_connect_attempts_ = false;
  NetLogWithSource net_log_;
};

}  // namespace net

#endif  // NET_SOCKET_TCP_SOCKET_POSIX_H_
