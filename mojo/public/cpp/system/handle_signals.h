// Results of operations on data pipes and watchers, and the signals a
// watched handle reports.
#ifndef MOJO_PUBLIC_CPP_SYSTEM_HANDLE_SIGNALS_H_
#define MOJO_PUBLIC_CPP_SYSTEM_HANDLE_SIGNALS_H_

#include <cstdint>

#include "mojo/public/cpp/system/message_pipe.h"

namespace mojo {

// MOJO_RESULT_OK and MOJO_RESULT_INVALID_ARGUMENT are in message_pipe.h.
inline constexpr MojoResult MOJO_RESULT_CANCELLED = 1;
inline constexpr MojoResult MOJO_RESULT_OUT_OF_RANGE = 11;
// The operation cannot succeed in the handle's present state (the peer is
// gone, or no two-phase operation is in progress).
inline constexpr MojoResult MOJO_RESULT_FAILED_PRECONDITION = 9;
// A two-phase operation is already in progress on the handle.
inline constexpr MojoResult MOJO_RESULT_BUSY = 16;
// Nothing can be done now; watch the handle and try again.
inline constexpr MojoResult MOJO_RESULT_SHOULD_WAIT = 17;

using MojoHandleSignals = uint32_t;
inline constexpr MojoHandleSignals MOJO_HANDLE_SIGNAL_NONE = 0;
inline constexpr MojoHandleSignals MOJO_HANDLE_SIGNAL_READABLE = 1 << 0;
inline constexpr MojoHandleSignals MOJO_HANDLE_SIGNAL_WRITABLE = 1 << 1;
inline constexpr MojoHandleSignals MOJO_HANDLE_SIGNAL_PEER_CLOSED = 1 << 2;

// The signals a handle has now, and those it may still get.
struct HandleSignalsState {
  MojoHandleSignals satisfied_signals = 0;
  MojoHandleSignals satisfiable_signals = 0;

  bool readable() const {
    return satisfied_signals & MOJO_HANDLE_SIGNAL_READABLE;
  }
  bool writable() const {
    return satisfied_signals & MOJO_HANDLE_SIGNAL_WRITABLE;
  }
  bool peer_closed() const {
    return satisfied_signals & MOJO_HANDLE_SIGNAL_PEER_CLOSED;
  }
  // OK when one of |signals| is satisfied, FAILED_PRECONDITION when none
  // of them ever can be, SHOULD_WAIT otherwise.
  MojoResult Check(MojoHandleSignals signals) const {
    if (satisfied_signals & signals)
      return MOJO_RESULT_OK;
    if (!(satisfiable_signals & signals))
      return MOJO_RESULT_FAILED_PRECONDITION;
    return MOJO_RESULT_SHOULD_WAIT;
  }
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_SYSTEM_HANDLE_SIGNALS_H_
