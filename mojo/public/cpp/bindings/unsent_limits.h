// How much a receiver lets wait unsent on its pipe: replies its peer has
// not read once the pipe's socket is full, and the pipe ends inside them
// (each a descriptor of this process). A peer that sends requests and
// never reads the answers would otherwise make the receiver's process keep
// them all. Beyond either bound the receiver drops what waits and closes
// the pipe, as if the peer had gone (its disconnect handler runs), with a
// WARNING that comes at most once per kUnsentLogInterval for the whole
// process. The pipes of all receivers together have a bound too.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_UNSENT_LIMITS_H_
#define MOJO_PUBLIC_CPP_BINDINGS_UNSENT_LIMITS_H_

#include <cstddef>

#include "base/time/time.h"

namespace mojo {

struct UnsentLimits {
  size_t bytes;
  size_t handles;
};

// Every receiver's bounds unless its owner sets others. A reply of a few
// MiB (a debug command's whole output read at once) waits in part while
// the peer reads it and fits; so does one message with the most pipe ends
// a message may carry. A peer that reads does not come near either: the
// socket itself takes some 200 KiB before anything waits.
inline constexpr UnsentLimits kDefaultUnsentLimits = {4u * 1024 * 1024, 128};

// What the pipes of all bounded receivers of the process may leave unsent
// together: a peer can open many pipes, each within its own bounds. Beyond
// either, pipes are closed as above until the rest are within it, first
// those whose peers have read nothing for the longest (of those, the one
// that leaves the most), so that a peer reading a large reply as it comes
// keeps its pipe. Twice a pipe's
// default: two whole debug-command outputs read at once fit.
inline constexpr UnsentLimits kUnsentLimitsInAll = {8u * 1024 * 1024, 256};

inline constexpr base::TimeDelta kUnsentLogInterval =
    base::TimeDelta::FromSeconds(10);

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_UNSENT_LIMITS_H_
