// A listening TCP socket whose accepted connections are TCPClientSockets.

#ifndef NET_SOCKET_TCP_SERVER_SOCKET_H_
#define NET_SOCKET_TCP_SERVER_SOCKET_H_

#include <memory>

#include "net/log/net_log.h"
#include "net/socket/server_socket.h"
#include "net/socket/tcp_socket_posix.h"

namespace net {

// Call Listen before Accept, and wait for a pending accept to complete before starting the next.
// Accept returns ERR_IO_PENDING when the callback will deliver the result.
class TCPServerSocket : public ServerSocket {
 public:
  // |net_log| may be null (the process-wide log).
  TCPServerSocket(NetLog* net_log, const NetLogSource& source);
  ~TCPServerSocket() override;

  int Listen(const IPEndPoint& address, int backlog) override;
  int GetLocalAddress(IPEndPoint* address) const override;
  int Accept(std::unique_ptr<StreamSocket>* socket,
             CompletionOnceCallback callback) override;
  int Accept(std::unique_ptr<StreamSocket>* socket,
             CompletionOnceCallback callback, IPEndPoint* peer) override;

 private:
  void OnAcceptCompleted(std::unique_ptr<StreamSocket>* socket,
                         IPEndPoint* peer, CompletionOnceCallback callback,
                         int result);
  // Shared by the immediate and the pending path, so both fill the outputs alike; a null |peer| is
  // skipped.
  int ConvertAcceptedSocket(int result, std::unique_ptr<StreamSocket>* socket,
                            IPEndPoint* peer);

  TCPSocketPosix socket_;
  // Holds the new connection just between the accept and ConvertAcceptedSocket, which moves it
  // out.
  std::unique_ptr<TCPSocketPosix> accepted_socket_;
  IPEndPoint accepted_address_;
  // Set when Accept returns ERR_IO_PENDING and cleared in OnAcceptCompleted; an accept that
  // finishes at once leaves it false.
  bool pending_accept_ = false;
};

}  // namespace net

#endif  // NET_SOCKET_TCP_SERVER_SOCKET_H_
