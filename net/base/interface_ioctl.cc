/*
 * Opens the socket for interface ioctls and fills in the interface name of a request.
 */
#include "net/base/interface_ioctl.h"

#include <sys/socket.h>

#include <cstring>

namespace net {

int OpenInterfaceIoctlSocket() {
  int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  return fd;
}

void CopyInterfaceName(const std::string& name, ifreq* request) {
  std::memset(request->ifr_name, 0, sizeof(request->ifr_name));
  // The last byte keeps its zero, so a cut name stays terminated.
  std::strncpy(request->ifr_name, name.c_str(), IFNAMSIZ - 1);
}

}  // namespace net
