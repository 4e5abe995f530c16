// A bound on what peers can make a service keep (observers they register,
// output streams they open), charged to the peer each item came through:
// at most |per_peer| items of one peer and |in_all| of all peers.
//
// A peer is whatever the service can tell apart, usually the pipe a call
// came on; since a client may open pipes at will, the bound of all could
// otherwise be taken by one client and lock every other out. So when all
// are taken, a peer that holds fewer items than the peer holding the most
// still gets room: an item of the peer holding the most makes way. Which
// one is the owner's choice:
//  - kOldest: the oldest item of those peers (for items that an honest peer
//    holds briefly, such as a command's output: a hoarder's are the old
//    ones);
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

#include <cstddef>
#include <cstdint>
#include <map>

namespace base {

class PeerQuota {
 public:
  using PeerId = uint64_t;
  using ItemId = uint64_t;

  struct Limits {
    size_t per_peer;
    size_t in_all;
  };

  enum class Evict { kOldest, kNewest };

  enum class Verdict {
    kRoom,               // Add at once.
    kRoomAfterEvicting,  // Remove |evict| first, then add.
    kPeerFull,           // The peer holds |per_peer| items.
    kAllTaken,           // |in_all| are held; no peer holds more than it.
  };

  struct Decision {
    Verdict verdict = Verdict::kRoom;
    // The peer's items now.
    size_t held_by_peer = 0;
    // For kRoomAfterEvicting: the item to remove, its peer and how many
    // that peer holds (the most of any).
    ItemId evict = 0;
    PeerId evict_peer = 0;
    size_t evict_peer_holds = 0;
  };

  PeerQuota(Limits limits, Evict evict);
  PeerQuota(const PeerQuota&) = delete;
  PeerQuota& operator=(const PeerQuota&) = delete;
  ~PeerQuota();

  // What may be done for one more item of |peer|; changes nothing.
  Decision Check(PeerId peer) const;
  // Charges |item| (not yet charged) to |peer|, beyond the limits too if
  // the caller so decides.
  void Add(PeerId peer, ItemId item);
  // Releases |item|; false when it was not charged.
  bool Remove(ItemId item);

  size_t held_by(PeerId peer) const;
  size_t size() const { return items_.size(); }
  const Limits& limits() const { return limits_; }

 private:
  struct Charge {
    PeerId peer;
    uint64_t order;
  };

  const Limits limits_;
  const Evict evict_;
  uint64_t next_order_ = 0;
  std::map<ItemId, Charge> items_;
  // Each peer's items by the order they were added in; no empty entries.
  std::map<PeerId, std::map<uint64_t, ItemId>> peers_;
};

}  // namespace base

#endif  // BASE_PEER_QUOTA_H_
