// Process set-up of the IPC runtime.
#ifndef MOJO_CORE_EMBEDDER_EMBEDDER_H_
#define MOJO_CORE_EMBEDDER_EMBEDDER_H_

namespace mojo::core {

// Starts the runtime's I/O thread. Optional (the first pipe starts it too),
// but calling it at start-up keeps thread creation out of later work.
void Init();

}  // namespace mojo::core

#endif  // MOJO_CORE_EMBEDDER_EMBEDDER_H_
