/*
 * Counts a direct pipe as privileged without reading its id as a uid.
 */
#include "external_mojo/broker/peer.h"

#include <sys/types.h>

#include "base/posix/peer_credentials.h"

namespace ondrel {

bool Peer::privileged() const {
  return direct || base::IsRootOrSelf(static_cast<uid_t>(id));
}

}  // namespace ondrel
