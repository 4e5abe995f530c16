// Remotes that peers hand a service to keep (observers), with what they can
// make it keep bounded by base::PeerQuota: at most |per_peer| remotes
// charged to one process (the one that made the pipe the call came
// through, of its user: ReceiverSet::current_maker(), QuotaPeer) and
// |in_all| together, each a descriptor. However many pipes a process
// opens, its remotes count together; a remote's charge stays with that
// process until the remote goes, whether or not the pipe it came through
// is still open.
//
// A remote beyond its process's bound is refused: closed at once. At the
// bound of all, a process whose user holds fewer than the user holding
// the most still gets room: the newest remote of the user holding the
// most is closed, so that observers registered early and kept for good
// stay while a flood from many processes displaces only its own; one
// whose user holds as many as any other is refused. A WARNING tells of
// each remote refused or closed, at most one line per 10 s for each set.
// A remote leaves the set when its pipe closes. Used on one sequence.

#ifndef MOJO_PUBLIC_CPP_BINDINGS_BOUNDED_REMOTE_SET_H_
#define MOJO_PUBLIC_CPP_BINDINGS_BOUNDED_REMOTE_SET_H_

#include <optional>
#include <string>
#include <utility>

#include "base/functional/bind.h"
#include "base/log_rate_limiter.h"
#include "base/logging.h"
#include "base/peer_quota.h"
#include "base/time/time.h"
#include "mojo/public/cpp/bindings/pending_remote.h"
#include "mojo/public/cpp/bindings/quota_peer.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/bindings/remote_set.h"

namespace mojo {

template <typename Interface>
class BoundedRemoteSet {
 public:
  using Limits = base::PeerQuota::Limits;
  static constexpr base::TimeDelta kLogInterval =
      base::TimeDelta::FromSeconds(10);

  // |what| names one remote in log lines ("power mode observer").
  BoundedRemoteSet(std::string what, Limits limits)
      : what_(std::move(what)),
        quota_(limits, base::PeerQuota::Evict::kNewest) {
    remotes_.set_disconnect_handler(
        base::BindRepeating([](base::PeerQuota* quota,
                               RemoteSetElementId id) { quota->Remove(id); },
                            &quota_));
  }
  BoundedRemoteSet(const BoundedRemoteSet&) = delete;
  BoundedRemoteSet& operator=(const BoundedRemoteSet&) = delete;

  // Keeps |pending| charged to the process |maker| (the maker of the
  // pipe its call came through, ReceiverSet::current_maker()): its id, or
  // none when it was refused (and closed) or is not a pipe.
  std::optional<RemoteSetElementId> Add(const std::optional<MakerIds>& maker,
                                        PendingRemote<Interface> pending) {
    if (!pending.is_valid())
      return std::nullopt;  // Nothing to keep or to charge.
    const base::PeerQuota::Peer peer = QuotaPeer(maker);
    const base::PeerQuota::Decision decision = quota_.Check(peer);
    switch (decision.verdict) {
      case base::PeerQuota::Verdict::kPeerFull:
        Log("Refused a " + what_ + " and closed its pipe: its process has " +
            std::to_string(decision.held_by_peer) + " (at most " +
            std::to_string(quota_.limits().per_peer) + ")");
        return std::nullopt;
      case base::PeerQuota::Verdict::kAllTaken:
        Log("Refused a " + what_ + " and closed its pipe: " + InAll());
        return std::nullopt;
      case base::PeerQuota::Verdict::kRoomAfterEvicting:
        Log("Closed the newest " + what_ + " of a user that has " +
            std::to_string(decision.evict_user_holds) +
            ", the most, to keep another user's: " + InAll());
        remotes_.Remove(decision.evict);
        quota_.Remove(decision.evict);
        break;
      case base::PeerQuota::Verdict::kRoom:
        break;
    }
    const RemoteSetElementId id = remotes_.Add(std::move(pending));
    quota_.Add(peer, id);
    return id;
  }

  Interface* Get(RemoteSetElementId id) { return remotes_.Get(id); }
  bool empty() const { return remotes_.empty(); }
  size_t size() const { return remotes_.size(); }
  typename RemoteSet<Interface>::Iterator begin() { return remotes_.begin(); }
  typename RemoteSet<Interface>::Iterator end() { return remotes_.end(); }
  const base::PeerQuota& quota() const { return quota_; }

 private:
  std::string InAll() const {
    return std::to_string(quota_.size()) + " are kept (at most " +
           std::to_string(quota_.limits().in_all) + ")";
  }

  void Log(const std::string& line) {
    size_t held_back;
    if (log_.ShouldLog(&held_back))
      LOG(WARNING) << line << base::LogRateLimiter::HeldBack(held_back);
  }

  const std::string what_;
  base::PeerQuota quota_;
  RemoteSet<Interface> remotes_;
  base::LogRateLimiter log_{kLogInterval};
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_BOUNDED_REMOTE_SET_H_
