// A listening socket that hands out connected stream sockets.

#ifndef NET_SOCKET_SERVER_SOCKET_H_
#define NET_SOCKET_SERVER_SOCKET_H_

#include <cstdint>
#include <memory>
#include <string_view>

#include "net/base/completion_once_callback.h"
#include "net/base/ip_endpoint.h"

namespace net {

class StreamSocket;

class ServerSocket {
 public:
  ServerSocket();
  ServerSocket(const ServerSocket&) = delete;
  ServerSocket& operator=(const ServerSocket&) = delete;
  virtual ~ServerSocket();

  virtual int Listen(const IPEndPoint& address, int backlog) = 0;
  // ERR_ADDRESS_INVALID, with no socket made, when |address| is not an IP
  // literal.
  virtual int ListenWithAddressAndPort(std::string_view address, uint16_t port,
                                       int backlog);
  virtual int GetLocalAddress(IPEndPoint* address) const = 0;
  virtual int Accept(std::unique_ptr<StreamSocket>* socket,
                     CompletionOnceCallback callback) = 0;
  // Also reports the peer's address.
  virtual int Accept(std::unique_ptr<StreamSocket>* socket,
                     CompletionOnceCallback callback, IPEndPoint* peer);
};

}  // namespace net

#endif  // NET_SOCKET_SERVER_SOCKET_H_
