/*
 * Keeps three maps in step: items to their charges, peers to a count, and users to their items by
 * arrival order. Check only reads them and proposes a verdict; Add and Remove do the writing and
 * each update all three. A verdict reserves nothing, so the Add it permits has to follow before
 * another Add changes the totals, and after the proposed item has been removed.
 */
#include "base/peer_quota.h"

#include <utility>

#include "base/check.h"

namespace base {

PeerQuota::PeerQuota(Limits limits, Evict evict)
    : limits_(limits), evict_(evict) {}

PeerQuota::~PeerQuota() = default;

PeerQuota::Decision PeerQuota::Check(const Peer& peer) const {
  Decision decision;
  decision.held_by_peer = held_by(peer);
  decision.held_by_user = held_by_user(peer.user);
  if (decision.held_by_peer >= limits_.per_peer) {
    decision.verdict = Verdict::kPeerFull;
    return decision;
  }
  if (items_.size() < limits_.in_all) {
    decision.verdict = Verdict::kRoom;
    return decision;
  }
  // Among the users holding more than the peer's, those holding the most;
  // of their items, the one to go first.
  size_t most = 0;
  const std::pair<const uint64_t, ItemId>* victim = nullptr;
  for (const auto& [other, items] : users_) {
    // Strictly more than the asking user: at 2 against 2 nobody gives way, so equal users cannot
    // keep displacing each other.
    if (other == peer.user || items.size() <= decision.held_by_user ||
        items.size() < most)
      continue;
    const auto& candidate =
        evict_ == Evict::kOldest ? *items.begin() : *items.rbegin();
    // A tie implies a victim: |most| starts at 0 and no user's entry is empty, so the first
    // candidate never lands here.
    if (items.size() == most &&
        (evict_ == Evict::kOldest ? candidate.first > victim->first
                                  : candidate.first < victim->first))
      continue;
    most = items.size();
    victim = &candidate;
    decision.evict_user = other;
  }
  if (!victim) {
    decision.verdict = Verdict::kAllTaken;
    return decision;
  }
  decision.verdict = Verdict::kRoomAfterEvicting;
  decision.evict = victim->second;
  decision.evict_user_holds = most;
  return decision;
}

void PeerQuota::Add(const Peer& peer, ItemId item) {
  const uint64_t order = next_order_++;
  const bool added = items_.emplace(item, Charge{peer, order}).second;
  CHECK(added);
  ++peers_[peer];
  users_[peer.user].emplace(order, item);
}

bool PeerQuota::Remove(ItemId item) {
  auto it = items_.find(item);
  if (it == items_.end()) return false;
  const Charge& charge = it->second;
  auto peer = peers_.find(charge.peer);
  if (--peer->second == 0) peers_.erase(peer);
  auto user = users_.find(charge.peer.user);
  // |charge| points into |items_|, so that entry is erased last.
  user->second.erase(charge.order);
  if (user->second.empty()) users_.erase(user);
  items_.erase(it);
  return true;
}

size_t PeerQuota::held_by(const Peer& peer) const {
  auto it = peers_.find(peer);
  return it == peers_.end() ? 0 : it->second;
}

size_t PeerQuota::held_by_user(UserId user) const {
  auto it = users_.find(user);
  return it == users_.end() ? 0 : it->second.size();
}

}  // namespace base
