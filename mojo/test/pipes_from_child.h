// Message pipes that another process made (a forked child makes their
// socket pairs and exits; base/test/socket_pair_from_child.h), for tests of
// code that tells pipes apart by the process that made them.
#ifndef MOJO_TEST_PIPES_FROM_CHILD_H_
#define MOJO_TEST_PIPES_FROM_CHILD_H_

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "base/test/socket_pair_from_child.h"
#include "mojo/core/endpoint.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace mojo::test {

struct PipesFromChild {
  // Pipe i is ends[2 * i] and ends[2 * i + 1].
  std::vector<ScopedMessagePipeHandle> ends;
  pid_t maker = -1;
};

// No ends when the child failed. The child runs as |as_user| when given
// (this process must be root).
inline PipesFromChild MakePipesInChild(
    size_t count = 1, std::optional<uid_t> as_user = std::nullopt) {
  base::test::SocketPairsFromChild made =
      base::test::MakeSocketPairsInChild(count, as_user);
  PipesFromChild pipes;
  pipes.maker = made.maker;
  for (base::ScopedFD& end : made.ends) {
    pipes.ends.emplace_back(core::Endpoint::Adopt(end.release()));
  }
  return pipes;
}

}  // namespace mojo::test

#endif  // MOJO_TEST_PIPES_FROM_CHILD_H_
