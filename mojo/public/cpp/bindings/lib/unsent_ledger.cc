#include "mojo/public/cpp/bindings/lib/unsent_ledger.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/no_destructor.h"

namespace mojo::internal {

// static
UnsentLedger& UnsentLedger::Get() {
  static base::NoDestructor<UnsentLedger> ledger;
  return *ledger;
}

uint64_t UnsentLedger::Add(
    core::EndpointPtr endpoint,
    base::scoped_refptr<base::SequencedTaskRunner> runner,
    CloseCallback close) {
  std::lock_guard<std::mutex> hold(lock_);
  const uint64_t key = next_key_++;
  entries_.emplace(key,
                   Entry{std::move(endpoint), std::move(runner),
                         std::move(close)});
  return key;
}

void UnsentLedger::Remove(uint64_t key) {
  Entry gone;  // Released outside the lock.
  std::lock_guard<std::mutex> hold(lock_);
  auto it = entries_.find(key);
  if (it == entries_.end())
    return;
  gone = std::move(it->second);
  entries_.erase(it);
}

void UnsentLedger::CloseLargestIfBeyond(UnsentLimits in_all) {
  Unsent all;
  Unsent picked_unsent;
  CloseCallback close;
  base::scoped_refptr<base::SequencedTaskRunner> runner;
  {
    std::lock_guard<std::mutex> hold(lock_);
    Entry* most_bytes = nullptr;
    Entry* most_handles = nullptr;
    Unsent most;  // Of most_bytes in bytes, of most_handles in handles.
    Unsent of_most_bytes, of_most_handles;
    for (auto& [key, entry] : entries_) {
      if (!entry.close)
        continue;  // Picked already; it is on its way out.
      const Unsent unsent{entry.endpoint->queued_send_bytes(),
                          entry.endpoint->queued_send_handles()};
      all.bytes += unsent.bytes;
      all.handles += unsent.handles;
      if (!most_bytes || unsent.bytes > most.bytes) {
        most_bytes = &entry;
        most.bytes = unsent.bytes;
        of_most_bytes = unsent;
      }
      if (!most_handles || unsent.handles > most.handles) {
        most_handles = &entry;
        most.handles = unsent.handles;
        of_most_handles = unsent;
      }
    }
    Entry* picked = nullptr;
    if (all.bytes > in_all.bytes) {
      picked = most_bytes;
      picked_unsent = of_most_bytes;
    } else if (all.handles > in_all.handles) {
      picked = most_handles;
      picked_unsent = of_most_handles;
    }
    if (!picked)
      return;
    close = std::move(picked->close);
    runner = picked->runner;
  }
  if (runner->RunsTasksInCurrentSequence()) {
    std::move(close).Run(picked_unsent, all);
    return;
  }
  runner->PostTask(FROM_HERE,
                   base::BindOnce(std::move(close), picked_unsent, all));
}

}  // namespace mojo::internal
