// ScopedBlockingCall: marks a scope that may block (a long wait, a lock on
// a file). It documents intent; the thread pool always keeps enough workers
// that one blocked sequence does not hold up others.

#ifndef BASE_THREADING_SCOPED_BLOCKING_CALL_H_
#define BASE_THREADING_SCOPED_BLOCKING_CALL_H_

#include "base/location.h"

namespace base {

enum class BlockingType { MAY_BLOCK, WILL_BLOCK };

class ScopedBlockingCall {
 public:
  ScopedBlockingCall(const Location& from_here, BlockingType type) {}
  ScopedBlockingCall(const ScopedBlockingCall&) = delete;
  ScopedBlockingCall& operator=(const ScopedBlockingCall&) = delete;
};

}  // namespace base

#endif  // BASE_THREADING_SCOPED_BLOCKING_CALL_H_
