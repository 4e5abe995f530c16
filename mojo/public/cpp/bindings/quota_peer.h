// The peer that base::PeerQuota charges what a call makes a service keep
// to: the process that made the pipe the call came through, of its user
// (ReceiverSet::current_maker()). Pipes cost a client nothing; its
// processes and users cost more, and a user is what the broker counts too.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_QUOTA_PEER_H_
#define MOJO_PUBLIC_CPP_BINDINGS_QUOTA_PEER_H_

#include <cstdint>
#include <limits>
#include <optional>

#include "base/peer_quota.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace mojo {

// A maker that could not be read is one peer of its own: user and process
// ids are 32 bits, so this one is never a known peer's.
inline constexpr uint64_t kUnknownMakerId = std::numeric_limits<uint64_t>::max();

// This process's own pipes (its own followers of a service) are a user of
// their own, as the broker's own direct pipes are peers of their own: other
// processes of its user, which may be many, cannot take their room.
inline constexpr uint64_t kOwnProcessUserId = kUnknownMakerId - 1;

inline base::PeerQuota::Peer QuotaPeer(const std::optional<MakerIds>& maker) {
  if (!maker) return {.user = kUnknownMakerId, .process = kUnknownMakerId};
  if (*maker == OwnMakerIds())
    return {.user = kOwnProcessUserId,
            .process = static_cast<uint32_t>(maker->process)};
  return {.user = maker->user,
          .process = static_cast<uint32_t>(maker->process)};
}

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_QUOTA_PEER_H_
