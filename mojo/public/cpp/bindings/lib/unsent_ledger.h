// The pipes of every bounded receiver of the process, so that what their
// peers leave unsent has a bound in all as well as on each pipe: a peer can
// open as many pipes as it likes. When they leave more than the bound
// together, pipes are closed, those whose peers have read nothing for the
// longest first, so that a peer that reads a large reply as it comes keeps
// its pipe while peers that do not read lose theirs. Used from any thread.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_UNSENT_LEDGER_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_UNSENT_LEDGER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"
#include "mojo/core/endpoint.h"
#include "mojo/public/cpp/bindings/unsent_limits.h"

namespace mojo::internal {

class UnsentLedger {
 public:
  struct Unsent {
    size_t bytes = 0;
    size_t handles = 0;
  };
  // Closes a pipe the ledger picked: given what it and all pipes leave.
  using CloseCallback = base::OnceCallback<void(Unsent pipe, Unsent all)>;

  static UnsentLedger& Get();

  UnsentLedger() = default;
  UnsentLedger(const UnsentLedger&) = delete;
  UnsentLedger& operator=(const UnsentLedger&) = delete;

  // Counts |endpoint|'s unsent messages from now on; |close| runs on
  // |runner| if the ledger picks it. Returns the key to Remove it with.
  uint64_t Add(core::EndpointPtr endpoint,
               base::scoped_refptr<base::SequencedTaskRunner> runner,
               CloseCallback close);
  void Remove(uint64_t key);

  // When the pipes not yet picked leave more than |in_all| unsent together,
  // picks pipes until the others are within it and has them closed: at
  // once when one belongs to the calling sequence, else from a task posted
  // to its own. First the pipe whose socket has taken nothing for the
  // longest (as seen by these calls: a pipe whose count of sent bytes
  // moved since the last call, or that leaves nothing, counts as read
  // now), among those as long the one that leaves the most (bytes, or pipe
  // ends when only those are beyond). A picked pipe counts no more.
  void CloseStalledIfBeyond(UnsentLimits in_all);

 private:
  struct Entry {
    core::EndpointPtr endpoint;
    base::scoped_refptr<base::SequencedTaskRunner> runner;
    CloseCallback close;
    // The pipe's sent_bytes() at the last look, and when its socket was
    // last seen taking something (or nothing waited).
    uint64_t sent_bytes = 0;
    base::TimeTicks last_read;
  };

  std::mutex lock_;
  uint64_t next_key_ = 1;
  std::map<uint64_t, Entry> entries_;
};

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_UNSENT_LEDGER_H_
