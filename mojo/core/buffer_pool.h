// Large message buffers kept for reuse, process-wide.
//
// A burst of large messages (a sender outrunning its reader queues them all)
// would otherwise take fresh memory for every message: malloc hands the
// freed megabytes back to the system and the next burst faults every page in
// again. Buffers of at least kMinBytes that a message is done with (sent, or
// read and dispatched) wait here, newest first, for the next large message.
// At most kMaxBytes are kept, and a buffer unused for kIdleTime is freed at
// the next use of the pool (every send looks, so idle memory goes back
// within seconds while a pipe is in use).

#ifndef MOJO_CORE_BUFFER_POOL_H_
#define MOJO_CORE_BUFFER_POOL_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/time/time.h"

namespace mojo::core {

class BufferPool {
 public:
  static constexpr size_t kMinBytes = 64 * 1024;
  static constexpr size_t kMaxBytes = 64 * 1024 * 1024;
  static constexpr base::TimeDelta kIdleTime = base::Seconds(2);

  // A buffer whose capacity is at least |min_capacity| and at most
  // |max_capacity| (its size and contents are whatever it held), or an
  // empty one when none is kept.
  static std::vector<uint8_t> Take(size_t min_capacity,
                                   size_t max_capacity = SIZE_MAX);
  // Keeps |buffer| when it is large enough and there is room.
  static void Give(std::vector<uint8_t>&& buffer);
  // Frees the buffers unused for kIdleTime.
  static void ReleaseIdle();

  static size_t kept_bytes_for_testing();
  static void ClearForTesting();
};

}  // namespace mojo::core

#endif  // MOJO_CORE_BUFFER_POOL_H_
