// For tests and benchmarks: reads a data pipe to its end with two-phase
// reads, handing each piece over, while the current sequence's loop runs.
#ifndef MOJO_TEST_DATA_PIPE_DRAINER_H_
#define MOJO_TEST_DATA_PIPE_DRAINER_H_

#include <cstdint>
#include <string_view>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/run_loop.h"
#include "mojo/public/cpp/system/data_pipe.h"
#include "mojo/public/cpp/system/simple_watcher.h"

namespace mojo::test {

// Returns once the producer is gone and everything it wrote was read.
inline void DrainDataPipe(
    const ScopedDataPipeConsumerHandle& consumer,
    base::RepeatingCallback<void(std::string_view piece)> on_piece) {
  base::RunLoop loop;
  SimpleWatcher watcher;
  auto read = [&](MojoResult, const HandleSignalsState&) {
    for (;;) {
      const void* data;
      uint32_t size;
      MojoResult result = consumer.BeginReadData(&data, &size);
      if (result == MOJO_RESULT_SHOULD_WAIT) {
        watcher.ArmOrNotify();
        return;
      }
      if (result != MOJO_RESULT_OK) {
        loop.Quit();
        return;
      }
      on_piece.Run(std::string_view(static_cast<const char*>(data), size));
      consumer.EndReadData(size);
    }
  };
  watcher.Watch(consumer,
                MOJO_HANDLE_SIGNAL_READABLE | MOJO_HANDLE_SIGNAL_PEER_CLOSED,
                base::BindRepeating(
                    [](decltype(read)* read, MojoResult result,
                       const HandleSignalsState& state) {
                      (*read)(result, state);
                    },
                    &read));
  watcher.ArmOrNotify();
  loop.Run();
}

}  // namespace mojo::test

#endif  // MOJO_TEST_DATA_PIPE_DRAINER_H_
