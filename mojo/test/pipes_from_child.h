// Message pipes that another process made (a forked child makes their
// socket pairs and exits; base/test/socket_pair_from_child.h), for tests of
// code that tells pipes apart by the process that made them.
#ifndef MOJO_TEST_PIPES_FROM_CHILD_H_
#define MOJO_TEST_PIPES_FROM_CHILD_H_

#include <sys/types.h>

#include <cstddef>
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

// No ends when the child failed.
inline PipesFromChild MakePipesInChild(size_t count = 1) {
  base::test::SocketPairsFromChild made =
      base::test::MakeSocketPairsInChild(count);
  PipesFromChild pipes;
  pipes.maker = made.maker;
  for (base::ScopedFD& end : made.ends) {
    pipes.ends.emplace_back(core::Endpoint::Adopt(end.release()));
  }
  return pipes;
}

}  // namespace mojo::test

#endif  // MOJO_TEST_PIPES_FROM_CHILD_H_
