/*
 * Normalises and stores the alias list that StreamSocket::Aliases() hands back by reference.
 */
#include "net/socket/stream_socket.h"

#include <utility>

namespace net {

void StreamSocket::SetAliases(std::vector<std::string> aliases) {
  if (aliases.size() == 1 && aliases[0].empty()) aliases.clear();
  aliases_ = std::move(aliases);
}

}  // namespace net
