#include "base/peer_quota.h"

#include <utility>

#include "base/check.h"

namespace base {

PeerQuota::PeerQuota(Limits limits, Evict evict)
    : limits_(limits), evict_(evict) {}

PeerQuota::~PeerQuota() = default;

PeerQuota::Decision PeerQuota::Check(PeerId peer) const {
  Decision decision;
  decision.held_by_peer = held_by(peer);
  if (decision.held_by_peer >= limits_.per_peer) {
    decision.verdict = Verdict::kPeerFull;
    return decision;
  }
  if (items_.size() < limits_.in_all) {
    decision.verdict = Verdict::kRoom;
    return decision;
  }
  // Among the peers holding more than |peer|, those holding the most; of
  // their items, the one to go first.
  size_t most = 0;
  const std::pair<const uint64_t, ItemId>* victim = nullptr;
  for (const auto& [other, items] : peers_) {
    if (other == peer || items.size() <= decision.held_by_peer ||
        items.size() < most)
      continue;
    const auto& candidate =
        evict_ == Evict::kOldest ? *items.begin() : *items.rbegin();
    if (items.size() == most &&
        (evict_ == Evict::kOldest ? candidate.first > victim->first
                                  : candidate.first < victim->first))
      continue;
    most = items.size();
    victim = &candidate;
    decision.evict_peer = other;
  }
  if (!victim) {
    decision.verdict = Verdict::kAllTaken;
    return decision;
  }
  decision.verdict = Verdict::kRoomAfterEvicting;
  decision.evict = victim->second;
  decision.evict_peer_holds = most;
  return decision;
}

void PeerQuota::Add(PeerId peer, ItemId item) {
  const uint64_t order = next_order_++;
  const bool added = items_.emplace(item, Charge{peer, order}).second;
  CHECK(added);
  peers_[peer].emplace(order, item);
}

bool PeerQuota::Remove(ItemId item) {
  auto it = items_.find(item);
  if (it == items_.end()) return false;
  auto peer = peers_.find(it->second.peer);
  peer->second.erase(it->second.order);
  if (peer->second.empty()) peers_.erase(peer);
  items_.erase(it);
  return true;
}

size_t PeerQuota::held_by(PeerId peer) const {
  auto it = peers_.find(peer);
  return it == peers_.end() ? 0 : it->second.size();
}

}  // namespace base
