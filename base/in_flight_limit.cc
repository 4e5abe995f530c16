#include "base/in_flight_limit.h"

#include <utility>

namespace base {

InFlightLimit::Slot::Slot(scoped_refptr<Count> count)
    : count_(std::move(count)) {}

InFlightLimit::Slot& InFlightLimit::Slot::operator=(Slot&& other) {
  if (this != &other) {
    Release();
    count_ = std::move(other.count_);
  }
  return *this;
}

InFlightLimit::Slot::~Slot() { Release(); }

void InFlightLimit::Slot::Release() {
  // A moved-from slot holds nothing.
  if (count_) count_->value.fetch_sub(1);
  count_ = nullptr;
}

InFlightLimit::InFlightLimit(size_t limit)
    : limit_(limit), count_(MakeRefCounted<Count>()) {}

InFlightLimit::~InFlightLimit() = default;

std::optional<InFlightLimit::Slot> InFlightLimit::TryAcquire() {
  // Slots come back on any thread while this one hands them out.
  size_t current = count_->value.load();
  do {
    if (current >= limit_) return std::nullopt;
  } while (!count_->value.compare_exchange_weak(current, current + 1));
  return Slot(count_);
}

}  // namespace base
