/*
 * Counts runs down in an atomic shared by all copies of the returned closure; the run that takes
 * it from 1 to 0 fires the stored callback.
 */
#include "base/barrier_closure.h"

#include <atomic>
#include <memory>
#include <utility>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"

namespace base {
namespace {

class Barrier {
 public:
  Barrier(size_t count, OnceClosure done)
      : remaining_(count), done_(std::move(done)) {}

  void Run() {
    // Runs beyond the count do nothing.
    size_t remaining = remaining_.load();
    // A failed exchange reloads remaining, so the zero test is repeated and concurrent extra runs
    // cannot wrap the counter.
    do {
      if (remaining == 0) return;
    } while (!remaining_.compare_exchange_weak(remaining, remaining - 1));
    if (remaining == 1) std::move(done_).Run();
  }

 private:
  std::atomic<size_t> remaining_;
  OnceClosure done_;
};

}  // namespace

RepeatingClosure BarrierClosure(size_t num_closures, OnceClosure done) {
  if (num_closures == 0) {
    std::move(done).Run();
    return DoNothing();
  }
  auto barrier = std::make_shared<Barrier>(num_closures, std::move(done));
  return BindRepeating(
      [](const std::shared_ptr<Barrier>& barrier) { barrier->Run(); },
      std::move(barrier));
}

}  // namespace base
