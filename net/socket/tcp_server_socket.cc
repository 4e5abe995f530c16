/*
 * Each connection that socket_ accepts leaves here as a TCPClientSocket. Listen must succeed
 * first. Accept has socket_ fill accepted_socket_ and accepted_address_, and ConvertAcceptedSocket
 * moves them to the caller, either before Accept returns or later from OnAcceptCompleted. Both
 * accept paths share these two members, so a second accept is refused while one is pending.
 */
#include "net/socket/tcp_server_socket.h"

#include <utility>

#include "base/functional/bind.h"
#include "net/base/net_errors.h"
#include "net/socket/tcp_client_socket.h"

namespace net {

TCPServerSocket::TCPServerSocket(NetLog* net_log, const NetLogSource& source)
    : socket_(net_log, source) {}

TCPServerSocket::~TCPServerSocket() = default;

int TCPServerSocket::Listen(const IPEndPoint& address, int backlog) {
  int result = socket_.Open(address.GetFamily());
  if (result != OK) return result;
  // Has to run before Bind, because the kernel looks at SO_REUSEADDR when the address is bound.
  result = socket_.ApplyServerDefaults();
  if (result == OK) result = socket_.Bind(address);
  if (result == OK) result = socket_.Listen(backlog);
  // A failure after Open drops the descriptor, so GetLocalAddress then returns
  // ERR_SOCKET_NOT_CONNECTED.
  if (result != OK) socket_.Close();
  return result;
}

int TCPServerSocket::GetLocalAddress(IPEndPoint* address) const {
  return socket_.GetLocalAddress(address);
}

int TCPServerSocket::Accept(std::unique_ptr<StreamSocket>* socket,
                            CompletionOnceCallback callback) {
  return Accept(socket, std::move(callback), nullptr);
}

int TCPServerSocket::Accept(std::unique_ptr<StreamSocket>* socket,
                            CompletionOnceCallback callback, IPEndPoint* peer) {
  if (pending_accept_) return ERR_UNEXPECTED;
  // |socket| and |peer| are bound as raw pointers, so the caller must keep them valid until a
  // pending accept completes.
  int result =
      socket_.Accept(&accepted_socket_, &accepted_address_,
                     base::BindOnce(&TCPServerSocket::OnAcceptCompleted,
                                    base::Unretained(this), socket, peer,
                                    std::move(callback)));
  if (result == ERR_IO_PENDING) {
    pending_accept_ = true;
    return result;
  }
  return ConvertAcceptedSocket(result, socket, peer);
}

void TCPServerSocket::OnAcceptCompleted(std::unique_ptr<StreamSocket>* socket,
                                        IPEndPoint* peer,
                                        CompletionOnceCallback callback,
                                        int result) {
  // Cleared before the callback runs, so that the callback itself may call Accept again.
  pending_accept_ = false;
  std::move(callback).Run(ConvertAcceptedSocket(result, socket, peer));
}

int TCPServerSocket::ConvertAcceptedSocket(
    int result, std::unique_ptr<StreamSocket>* socket, IPEndPoint* peer) {
  // On failure neither output is written.
  if (result != OK) return result;
  if (peer) *peer = accepted_address_;
  *socket = std::make_unique<TCPClientSocket>(std::move(accepted_socket_),
                                              accepted_address_);
  return OK;
}

}  // namespace net
