/*
 * Connects a test to a Unix stream socket as a client would.
 */
#include "tools/cgroup/test/reporter_test_base.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

namespace ondrel::cgroupstats {

base::ScopedFD ConnectToControlSocket(const base::FilePath& path) {
  base::ScopedFD fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.is_valid()) return fd;
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // strncpy writes no terminator when the path fills the space it is given; the last byte, left
  // out here, is still 0 from the initialization.
  strncpy(address.sun_path, path.value().c_str(), sizeof(address.sun_path) - 1);
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address),
              sizeof(address)) != 0) {
    return base::ScopedFD();
  }
  return fd;
}

}  // namespace ondrel::cgroupstats
