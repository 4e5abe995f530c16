// Keeps cross-process IPC available for its lifetime. The runtime does its
// socket I/O on its own thread, so the I/O runner that callers pass (the
// thread they would dedicate to IPC) is only kept alive, not used.
#ifndef MOJO_CORE_EMBEDDER_SCOPED_IPC_SUPPORT_H_
#define MOJO_CORE_EMBEDDER_SCOPED_IPC_SUPPORT_H_

#include <any>
#include <utility>

#include "mojo/core/embedder/embedder.h"

namespace mojo::core {

class ScopedIPCSupport {
 public:
  enum class ShutdownPolicy { FAST, CLEAN };

  template <typename TaskRunnerRef>
  ScopedIPCSupport(TaskRunnerRef io_runner, ShutdownPolicy policy)
      : io_runner_(std::move(io_runner)) {
    Init();
  }
  ScopedIPCSupport(const ScopedIPCSupport&) = delete;
  ScopedIPCSupport& operator=(const ScopedIPCSupport&) = delete;

 private:
  std::any io_runner_;
};

}  // namespace mojo::core

#endif  // MOJO_CORE_EMBEDDER_SCOPED_IPC_SUPPORT_H_
