// Connected pairs of Unix stream sockets that another process made: a
// forked child makes the pairs, hands all their ends over and exits. For
// tests of code that tells sockets (and the pipes built on them) apart by
// the process the kernel says made them.

#ifndef BASE_TEST_SOCKET_PAIR_FROM_CHILD_H_
#define BASE_TEST_SOCKET_PAIR_FROM_CHILD_H_

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "base/files/scoped_file.h"

namespace base::test {

struct SocketPairsFromChild {
  // Pair i is ends[2 * i] and ends[2 * i + 1].
  std::vector<ScopedFD> ends;
  // The child that made them; it has exited and been waited for.
  pid_t maker = -1;
};

inline constexpr size_t kMaxSocketPairsFromChild = 16;

// |count| pairs (at most kMaxSocketPairsFromChild) made by one child, which
// first becomes |as_user| when given (this process must be root for that);
// no ends when the child could not be made, change its user or answer.
SocketPairsFromChild MakeSocketPairsInChild(
    size_t count = 1, std::optional<uid_t> as_user = std::nullopt);

}  // namespace base::test

#endif  // BASE_TEST_SOCKET_PAIR_FROM_CHILD_H_
