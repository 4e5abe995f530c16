#include "base/files/scoped_file.h"

#include <unistd.h>

#include <cerrno>

#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"

namespace base {

void ScopedFD::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) {
    // EBADF means a double close somewhere: a bug that can close someone
    // else's descriptor, so it is fatal.
    PCHECK(IGNORE_EINTR(close(fd_)) == 0 || errno != EBADF);
  }
  fd_ = fd;
}

}  // namespace base
