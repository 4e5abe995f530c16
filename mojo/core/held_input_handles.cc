#include "mojo/core/held_input_handles.h"

#include "base/no_destructor.h"
#include "mojo/core/endpoint.h"

namespace mojo::core {

HeldInputHandles& HeldInputHandles::Get() {
  static base::NoDestructor<HeldInputHandles> held;
  return *held;
}

std::shared_ptr<Endpoint> HeldInputHandles::Set(
    const std::shared_ptr<Endpoint>& endpoint, size_t count) {
  std::weak_ptr<Endpoint> to_close;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = held_.find(endpoint->id());
    if (it != held_.end()) {
      total_ -= it->second.count;
      if (count == 0) {
        held_.erase(it);
        return nullptr;
      }
      it->second.count = count;
    } else if (count == 0) {
      return nullptr;
    } else {
      held_.emplace(endpoint->id(), Held{endpoint, count, next_since_++});
    }
    total_ += count;
    if (total_ <= kBudget)
      return nullptr;
    const Held* most = nullptr;
    for (const auto& [id, entry] : held_) {
      if (!most || entry.count > most->count ||
          (entry.count == most->count && entry.since < most->since)) {
        most = &entry;
      }
    }
    to_close = most->endpoint;
  }
  // Locked (and so perhaps released) outside the lock: the last reference
  // to an end removes it from here.
  return to_close.lock();
}

void HeldInputHandles::Remove(uint64_t endpoint_id) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = held_.find(endpoint_id);
  if (it == held_.end())
    return;
  total_ -= it->second.count;
  held_.erase(it);
}

size_t HeldInputHandles::total() const {
  std::lock_guard<std::mutex> hold(lock_);
  return total_;
}

}  // namespace mojo::core
