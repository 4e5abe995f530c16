// One non-blocking stream socket descriptor: accept, connect, read and
// write, each completing later through readiness watching on the I/O
// thread that created the socket when it cannot finish at once.

#ifndef NET_SOCKET_SOCKET_POSIX_H_
#define NET_SOCKET_SOCKET_POSIX_H_

#include <memory>

#include "base/memory/scoped_refptr.h"
#include "base/message_loop/message_pump_libevent.h"
#include "base/sequence_checker.h"
#include "net/base/completion_once_callback.h"
#include "net/base/io_buffer.h"
#include "net/socket/socket_address_buffer.h"

namespace net {

// errno of a connect() to a net error: EINPROGRESS is ERR_IO_PENDING, and
// a generic failure is ERR_CONNECTION_FAILED.
int ConnectErrnoToNetError(int os_error);

class SocketPosix : public base::MessagePumpForIO::FdWatcher {
 public:
  SocketPosix();
  SocketPosix(const SocketPosix&) = delete;
  SocketPosix& operator=(const SocketPosix&) = delete;
  ~SocketPosix() override;

  // A non-blocking stream socket of |address_family|.
  int Open(int address_family);
  // Takes an already connected descriptor and its peer's address.
  int TakeConnectedSocket(int socket_fd, const SocketAddressBuffer& peer);

  int Bind(const SocketAddressBuffer& address);
  int Listen(int backlog);
  // A new connection goes to |*socket|; ERR_IO_PENDING keeps waiting and
  // runs |callback| once one arrives.
  int Accept(std::unique_ptr<SocketPosix>* socket,
             CompletionOnceCallback callback);
  int Connect(const SocketAddressBuffer& address,
              CompletionOnceCallback callback);
  bool IsConnected() const;
  // Connected and no data waiting.
  bool IsIdleConnected() const;

  // Bytes read, 0 at end of stream, or an error; ERR_IO_PENDING completes
  // through |callback| once data arrives. |buffer| is held until then.
  int Read(IOBuffer* buffer, int length, CompletionOnceCallback callback);
  // Completes with OK once the socket is readable.
  int ReadWhenReady(CompletionOnceCallback callback);
  int CancelReadWhenReady();
  int Write(IOBuffer* buffer, int length, CompletionOnceCallback callback);

  int GetLocalAddress(SocketAddressBuffer* address) const;
  int GetPeerAddress(SocketAddressBuffer* address) const;
  bool HasPeerAddress() const { return peer_address_ != nullptr; }

  // Stops every watch, drops pending work and closes the descriptor.
  void Close();

  int socket_fd() const { return socket_fd_; }

 private:
  int DoAccept(std::unique_ptr<SocketPosix>* socket);
  int DoRead(IOBuffer* buffer, int length);
  int DoWrite(IOBuffer* buffer, int length);
  // base::MessagePumpForIO::FdWatcher:
  void OnFileCanReadWithoutBlocking(int fd) override;
  void OnFileCanWriteWithoutBlocking(int fd) override;

  bool Watch(int mode, base::MessagePumpForIO::FdWatchController* controller);
  void OnAcceptReady();
  void OnConnectReady();
  void OnReadReady();
  void OnWriteReady();

  int socket_fd_ = -1;

  base::MessagePumpForIO::FdWatchController accept_watcher_;
  std::unique_ptr<SocketPosix>* accept_socket_ = nullptr;
  CompletionOnceCallback accept_callback_;

  base::MessagePumpForIO::FdWatchController read_watcher_;
  base::scoped_refptr<IOBuffer> read_buffer_;
  int read_length_ = 0;
  CompletionOnceCallback read_callback_;
  // Set for ReadWhenReady, which keeps only the callback.
  CompletionOnceCallback read_if_ready_callback_;

  base::MessagePumpForIO::FdWatchController write_watcher_;
  base::scoped_refptr<IOBuffer> write_buffer_;
  int write_length_ = 0;
  CompletionOnceCallback write_callback_;

  bool waiting_connect_ = false;
  std::unique_ptr<SocketAddressBuffer> peer_address_;

  // Readiness arrives on the I/O sequence that watches the descriptor.
  SEQUENCE_CHECKER(sequence_checker_);
};

}  // namespace net

#endif  // NET_SOCKET_SOCKET_POSIX_H_
