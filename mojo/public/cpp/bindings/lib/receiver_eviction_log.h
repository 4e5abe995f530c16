// The WARNING a ReceiverSet writes when it closes a receiver to make room
// for another: a peer can cause it at will, so one limiter spaces the lines
// of every set of the process.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_LIB_RECEIVER_EVICTION_LOG_H_
#define MOJO_PUBLIC_CPP_BINDINGS_LIB_RECEIVER_EVICTION_LOG_H_

#include <cstddef>

#include "base/time/time.h"

namespace mojo::internal {

inline constexpr base::TimeDelta kEvictionLogInterval =
    base::TimeDelta::FromSeconds(10);

// Logs (at most once per kEvictionLogInterval for the process, the next
// line counting those held back) that a receiver of |interface|, |idle|
// without a message, was closed in a set holding |bound|.
void LogReceiverEviction(const char* interface, base::TimeDelta idle,
                         size_t bound);

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BINDINGS_LIB_RECEIVER_EVICTION_LOG_H_
