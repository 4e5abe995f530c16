// The pipes of every bounded receiver of the process, so that what their
// peers leave unsent has a bound in all as well as on each pipe: a peer can
// open as many pipes as it likes. When they leave more than the bound
// together, the pipe that leaves the most is closed. Used from any thread.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_UNSENT_LEDGER_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_UNSENT_LEDGER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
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
  // picks the one that leaves the most (bytes, or pipe ends when only those
  // are beyond) and has it closed: at once when it belongs to the calling
  // sequence, else from a task posted to its own. A picked pipe counts no
  // more.
  void CloseLargestIfBeyond(UnsentLimits in_all);

 private:
  struct Entry {
    core::EndpointPtr endpoint;
    base::scoped_refptr<base::SequencedTaskRunner> runner;
    CloseCallback close;
  };

  std::mutex lock_;
  uint64_t next_key_ = 1;
  std::map<uint64_t, Entry> entries_;
};

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_UNSENT_LEDGER_H_
