#include "mojo/core/held_input_handles.h"

#include <algorithm>

#include "base/no_destructor.h"
#include "mojo/core/endpoint.h"

namespace mojo::core {

HeldInputHandles& HeldInputHandles::Get() {
  static base::NoDestructor<HeldInputHandles> held;
  return *held;
}

std::vector<std::shared_ptr<Endpoint>> HeldInputHandles::Set(
    const std::shared_ptr<Endpoint>& endpoint, Peer peer, size_t count) {
  std::vector<std::weak_ptr<Endpoint>> to_close;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = held_.find(endpoint->id());
    if (count == 0) {
      if (it != held_.end())
        EraseLocked(it);
      return {};
    }
    if (it == held_.end()) {
      it = held_.emplace(endpoint->id(), Held{endpoint, peer, 0, next_since_++})
               .first;
    }
    Held& held = it->second;
    if (!(held.peer == peer)) {
      // Another writer's message: its charge moves to that peer.
      if ((by_peer_[held.peer] -= held.count) == 0)
        by_peer_.erase(held.peer);
      by_peer_[peer] += held.count;
      held.peer = peer;
    }
    total_ = total_ - held.count + count;
    by_peer_[held.peer] = by_peer_[held.peer] - held.count + count;
    held.count = count;
    if (total_ <= kBudget)
      return {};
    to_close = OverBudgetLocked();
  }
  // Locked (and so perhaps released) outside the lock: the last reference
  // to an end removes it from here.
  std::vector<std::shared_ptr<Endpoint>> ends;
  for (const std::weak_ptr<Endpoint>& weak : to_close) {
    if (std::shared_ptr<Endpoint> end = weak.lock())
      ends.push_back(std::move(end));
  }
  return ends;
}

std::vector<std::weak_ptr<Endpoint>> HeldInputHandles::OverBudgetLocked()
    const {
  // By when they began to hold: a peer's first is its end to close, and the
  // first end of any peer holding the most names the peer among equals.
  std::vector<const Held*> ends;
  for (const auto& [id, held] : held_)
    ends.push_back(&held);
  std::sort(ends.begin(), ends.end(), [](const Held* a, const Held* b) {
    return a->since < b->since;
  });
  std::map<Peer, size_t> left = by_peer_;
  size_t total = total_;
  std::vector<std::weak_ptr<Endpoint>> to_close;
  const Peer unnamed = Peer::UnnamedWriter();
  while (total > kBudget) {
    // Descriptors no writer answers for go first: a peer could otherwise
    // split its holdings between its own user and them to stay below an
    // honest user's one large message.
    auto end = std::find_if(ends.begin(), ends.end(), [&](const Held* held) {
      return held->peer == unnamed;
    });
    if (end == ends.end()) {
      size_t most = 0;
      for (const auto& [peer, count] : left)
        most = std::max(most, count);
      end = std::find_if(ends.begin(), ends.end(), [&](const Held* held) {
        return left[held->peer] == most;
      });
    }
    const Held& held = **end;
    ends.erase(end);
    to_close.push_back(held.endpoint);
    left[held.peer] -= held.count;
    total -= held.count;
  }
  return to_close;
}

void HeldInputHandles::Remove(uint64_t endpoint_id) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = held_.find(endpoint_id);
  if (it != held_.end())
    EraseLocked(it);
}

void HeldInputHandles::EraseLocked(
    std::unordered_map<uint64_t, Held>::iterator it) {
  const Held& held = it->second;
  total_ -= held.count;
  auto peer = by_peer_.find(held.peer);
  peer->second -= held.count;
  if (peer->second == 0)
    by_peer_.erase(peer);
  held_.erase(it);
}

size_t HeldInputHandles::total() const {
  std::lock_guard<std::mutex> hold(lock_);
  return total_;
}

size_t HeldInputHandles::held_by(Peer peer) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = by_peer_.find(peer);
  return it == by_peer_.end() ? 0 : it->second;
}

}  // namespace mojo::core
