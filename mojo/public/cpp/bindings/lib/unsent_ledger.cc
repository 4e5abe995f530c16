/*
 * Tracks pipes under numeric keys and, when asked, picks which to close so that the rest fit a
 * bound. Add records a pipe with its count of sent bytes as a baseline; CloseStalledIfBeyond
 * compares later counts with it to rank pipes by how long they have stalled. One lock guards the
 * map and the key counter, and close callbacks run or are posted only once it is released. A
 * picked entry stays in the map, its callback moved out, until Remove.
 */
#include "mojo/public/cpp/bindings/lib/unsent_ledger.h"

#include <algorithm>
#include <utility>
#include <vector>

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
  // Read before the entry is built, since the braced list moves |endpoint| out first.
  const uint64_t sent = endpoint->sent_bytes();
  entries_.emplace(key, Entry{std::move(endpoint), std::move(runner),
                              std::move(close), sent,
                              base::TimeTicks::Now()});
  return key;
}

void UnsentLedger::Remove(uint64_t key) {
  // Locals are destroyed in reverse order, so the guard declared after this one unlocks before the
  // entry's members go.
  Entry gone;  // Released outside the lock.
  std::lock_guard<std::mutex> hold(lock_);
  auto it = entries_.find(key);
  if (it == entries_.end())
    return;
  gone = std::move(it->second);
  entries_.erase(it);
}

void UnsentLedger::CloseStalledIfBeyond(UnsentLimits in_all) {
  struct Picked {
    CloseCallback close;
    base::scoped_refptr<base::SequencedTaskRunner> runner;
    Unsent unsent;
  };
  std::vector<Picked> picked;
  Unsent all;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const base::TimeTicks now = base::TimeTicks::Now();
    struct Candidate {
      Entry* entry;
      Unsent unsent;
    };
    std::vector<Candidate> candidates;
    for (auto& [key, entry] : entries_) {
      if (!entry.close)
        continue;  // Picked already; it is on its way out.
      const Unsent unsent{entry.endpoint->queued_send_bytes(),
                          entry.endpoint->queued_send_handles()};
      const uint64_t sent = entry.endpoint->sent_bytes();
      const bool waiting = unsent.bytes > 0 || unsent.handles > 0;
      if (sent != entry.sent_bytes || !waiting) {
        entry.sent_bytes = sent;
        entry.last_read = now;
      }
      all.bytes += unsent.bytes;
      all.handles += unsent.handles;
      if (waiting)
        candidates.push_back({&entry, unsent});
    }
    const bool bytes_beyond = all.bytes > in_all.bytes;
    if (!bytes_beyond && all.handles <= in_all.handles)
      return;
    // Ties keep map order, so the lower key, added earlier, goes first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [bytes_beyond](const Candidate& a, const Candidate& b) {
                       if (a.entry->last_read != b.entry->last_read)
                         return a.entry->last_read < b.entry->last_read;
                       return bytes_beyond
                                  ? a.unsent.bytes > b.unsent.bytes
                                  : a.unsent.handles > b.unsent.handles;
                     });
    // With a bound of 100 bytes and pipes leaving 80 and 50, the 80 stalled longest, this falls
    // from 130 to 50 and the loop stops after one pick. The subtractions cannot wrap, as |all|
    // includes each candidate.
    Unsent left = all;
    for (const Candidate& candidate : candidates) {
      const bool bytes_over = left.bytes > in_all.bytes;
      const bool handles_over = left.handles > in_all.handles;
      if (!bytes_over && !handles_over)
        break;
      // Closing a pipe that holds nothing of what is over would not help.
      if (!(bytes_over && candidate.unsent.bytes > 0) &&
          !(handles_over && candidate.unsent.handles > 0)) {
        continue;
      }
      picked.push_back({std::move(candidate.entry->close),
                        candidate.entry->runner, candidate.unsent});
      left.bytes -= candidate.unsent.bytes;
      left.handles -= candidate.unsent.handles;
    }
  }
  // Runs unlocked: std::mutex is not recursive, so a callback that calls Remove would deadlock
  // under it. |all| is still the total before the picks.
  for (Picked& pipe : picked) {
    if (pipe.runner->RunsTasksInCurrentSequence()) {
      std::move(pipe.close).Run(pipe.unsent, all);
      continue;
    }
    pipe.runner->PostTask(
        FROM_HERE, base::BindOnce(std::move(pipe.close), pipe.unsent, all));
  }
}

}  // namespace mojo::internal
