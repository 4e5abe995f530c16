// A bound on what peers can make a service keep (observers they register,
// output streams they open), charged to the peer each item came from: at
// most |per_peer| items of one peer and |in_all| of all peers.
//
// A peer is two-level: a process of a user (as the broker counts them, a
// user being the peer and a process its connection). Pipes cost a client
// nothing, so the service never charges a pipe: the owner names the
// process that made the pipe a call came through and its user. One
// process so holds at most |per_peer| however many pipes it opens; but a
// user can start processes at will, so when all |in_all| are taken a
// peer whose user holds fewer items than the user holding the most still
// gets room: an item of the user holding the most makes way. Within one
// user nothing is protected across its processes. Which item goes, among
// the items of that user, is the owner's choice:
//  - kOldest: the oldest (for items that an honest peer holds briefly,
//    such as a command's output: a hoarder's are the old ones);
//  - kNewest: the newest (for items an honest peer holds for good, such as
//    an observer registered at start: a flood's are the new ones).
//
//   PeerQuota::Decision d = quota_.Check(peer);
//   if (d.verdict == PeerQuota::Verdict::kPeerFull ||
//       d.verdict == PeerQuota::Verdict::kAllTaken)
//     return Refuse();
//   if (d.verdict == PeerQuota::Verdict::kRoomAfterEvicting)
//     CloseItem(d.evict);  // Which calls quota_.Remove(d.evict).
//   quota_.Add(peer, NewItem());
//
// Used on one sequence.

#ifndef BASE_PEER_QUOTA_H_
#define BASE_PEER_QUOTA_H_

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>

namespace base {

class PeerQuota {
 public:
  using ItemId = uint64_t;
  using UserId = uint64_t;

  // The owner's ids: a process id is taken within its user, so the same
  // process id under two users is two peers. An owner that cannot tell
  // who a peer is gives it ids no known peer has, one peer of its own.
  struct Peer {
    UserId user = 0;
    uint64_t process = 0;
    auto operator<=>(const Peer&) const = default;
  };

  struct Limits {
    size_t per_peer;  // Of one process of a user.
    size_t in_all;
  };

  enum class Evict { kOldest, kNewest };

  enum class Verdict {
    kRoom,               // Add at once.
    kRoomAfterEvicting,  // Remove |evict| first, then add.
    kPeerFull,           // The peer holds |per_peer| items.
    kAllTaken,           // |in_all| are held; no user holds more than its.
  };

  struct Decision {
    Verdict verdict = Verdict::kRoom;
    // The peer's items now, and its user's.
    size_t held_by_peer = 0;
    size_t held_by_user = 0;
    // For kRoomAfterEvicting: the item to remove, its user and how many
    // that user holds (the most of any).
    ItemId evict = 0;
    UserId evict_user = 0;
    size_t evict_user_holds = 0;
  };

  PeerQuota(Limits limits, Evict evict);
  PeerQuota(const PeerQuota&) = delete;
  PeerQuota& operator=(const PeerQuota&) = delete;
  ~PeerQuota();

  // What may be done for one more item of |peer|; changes nothing.
  Decision Check(const Peer& peer) const;
  // Charges |item| (not yet charged) to |peer|, beyond the limits too if
  // the caller so decides.
  void Add(const Peer& peer, ItemId item);
  // Releases |item|; false when it was not charged.
  bool Remove(ItemId item);

  size_t held_by(const Peer& peer) const;
  size_t held_by_user(UserId user) const;
  size_t size() const { return items_.size(); }
  const Limits& limits() const { return limits_; }

 private:
  struct Charge {
    Peer peer;
    uint64_t order;
  };

  const Limits limits_;
  const Evict evict_;
  uint64_t next_order_ = 0;
  std::map<ItemId, Charge> items_;
  // Items held by each peer; no empty entries.
  std::map<Peer, size_t> peers_;
  // Each user's items by the order they were added in; no empty entries.
  std::map<UserId, std::map<uint64_t, ItemId>> users_;
};

}  // namespace base

#endif  // BASE_PEER_QUOTA_H_
