/*
 * Supplies default forms of two ServerSocket calls, each of which reduces its arguments and
 * forwards to a virtual method that the concrete socket implements.
 */
#include "net/socket/server_socket.h"

#include <utility>

#include "net/base/net_errors.h"

namespace net {

ServerSocket::ServerSocket() = default;

ServerSocket::~ServerSocket() = default;

int ServerSocket::ListenWithAddressAndPort(std::string_view address,
                                           uint16_t port, int backlog) {
  IPAddress ip_address;
  if (!ip_address.AssignFromIPLiteral(address)) return ERR_ADDRESS_INVALID;
  return Listen(IPEndPoint(ip_address, port), backlog);
}

int ServerSocket::Accept(std::unique_ptr<StreamSocket>* socket,
                         CompletionOnceCallback callback, IPEndPoint* peer) {
  // This default resets |peer| to an empty endpoint; reporting a real address is left to an
  // override.
  if (peer) *peer = IPEndPoint();
  return Accept(socket, std::move(callback));
}

}  // namespace net
