/*
 * Maps operating system error numbers to the network stack's own codes. The mapping loses detail,
 * since several numbers share one result, so a caller that needs the exact cause must keep the
 * original number. Only a number without a case is logged.
 */
#include "net/base/net_errors.h"

#include <errno.h>

#include "base/logging.h"

namespace net {

Error ErrnoToNetError(int os_error) {
  switch (os_error) {
    case 0:
      return OK;
    // On a non-blocking socket this means "not yet", so it maps to pending instead of a failure.
    case EAGAIN:
      return ERR_IO_PENDING;
    case ECANCELED:
      return ERR_ABORTED;
    case E2BIG:
    case EFAULT:
    case ENODEV:
    case EINVAL:
      return ERR_INVALID_ARGUMENT;
    case EBADF:
      return ERR_INVALID_HANDLE;
    case ENOENT:
    case ENOTDIR:
      return ERR_FILE_NOT_FOUND;
    case ETIMEDOUT:
      return ERR_TIMED_OUT;
    case EFBIG:
      return ERR_FILE_TOO_BIG;
    case EPERM:
    case EACCES:
    case EISDIR:
    case ETXTBSY:
    case EROFS:
      return ERR_ACCESS_DENIED;
    case ENOSYS:
    case ENOPROTOOPT:
    // On Linux ENOTSUP has the same value, so a case for it would be a duplicate label and not
    // compile.
    case EOPNOTSUPP:
      return ERR_NOT_IMPLEMENTED;
    case EBUSY:
    case ENFILE:
    case EMFILE:
    case EDEADLK:
    case ENOLCK:
    case EUSERS:
      return ERR_INSUFFICIENT_RESOURCES;
    case ENOMEM:
      return ERR_OUT_OF_MEMORY;
    case ENOTCONN:
      return ERR_SOCKET_NOT_CONNECTED;
    case EEXIST:
      return ERR_FILE_EXISTS;
    case ENAMETOOLONG:
      return ERR_FILE_PATH_TOO_LONG;
    case ENOSPC:
    case EDQUOT:
      return ERR_FILE_NO_SPACE;
    case EISCONN:
      return ERR_SOCKET_IS_CONNECTED;
    // Writing to a connection the peer has closed gives EPIPE, reported like a reset.
    case EPIPE:
    case ENETRESET:
    case ECONNRESET:
      return ERR_CONNECTION_RESET;
    case ECONNREFUSED:
      return ERR_CONNECTION_REFUSED;
    case ECONNABORTED:
      return ERR_CONNECTION_ABORTED;
    case ENETDOWN:
      return ERR_INTERNET_DISCONNECTED;
    case EADDRNOTAVAIL:
      return ERR_ADDRESS_INVALID;
    case EAFNOSUPPORT:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
      return ERR_ADDRESS_UNREACHABLE;
    case EMSGSIZE:
      return ERR_MSG_TOO_BIG;
    case EADDRINUSE:
      return ERR_ADDRESS_IN_USE;
    case ENOBUFS:
      return ERR_NO_BUFFER_SPACE;
    default:
      // The log line keeps the number, which the generic result no longer carries.
      LOG(ERROR) << "Unknown error "
                 << logging::SystemErrorCodeToString(os_error)
                 << " mapped to net::ERR_FAILED";
      return ERR_FAILED;
  }
}

}  // namespace net
