/*
 * Maps FAMILY_IPV4 and FAMILY_IPV6 to socket constants; other values, FAMILY_UNSPECIFIED included,
 * give AF_UNSPEC.
 */
#include "net/base/address_family.h"

#include <sys/socket.h>

namespace net {

int ToAddressFamily(AddressFamily family) {
  switch (family) {
    case FAMILY_IPV4:
      return AF_INET;
    case FAMILY_IPV6:
      return AF_INET6;
    default:
      return AF_UNSPEC;
  }
}

}  // namespace net
