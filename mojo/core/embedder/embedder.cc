/*
 * Starts, ahead of first use, the I/O thread that watches endpoints' sockets.
 */
#include "mojo/core/embedder/embedder.h"

#include "mojo/core/io_thread.h"

namespace mojo::core {

void Init() {
  IOThread::Get();
}

}  // namespace mojo::core
