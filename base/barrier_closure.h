// BarrierClosure(n, done): a closure that runs |done| once it has itself
// been run |n| times (from any threads; |done| runs on the thread of the
// last run). With n == 0, |done| runs at once and the result does nothing.

#ifndef BASE_BARRIER_CLOSURE_H_
#define BASE_BARRIER_CLOSURE_H_

#include <cstddef>

#include "base/functional/callback.h"

namespace base {

RepeatingClosure BarrierClosure(size_t num_closures, OnceClosure done);

}  // namespace base

#endif  // BASE_BARRIER_CLOSURE_H_
