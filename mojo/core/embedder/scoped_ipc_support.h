// Keeps cross-process IPC available for its lifetime. The runtime does its
// socket I/O on its own thread, so the I/O runner that callers pass (the
// thread they would dedicate to IPC) is only kept alive, not used.
#ifndef MOJO_CORE_EMBEDDER_SCOPED_IPC_SUPPORT_H_
#define MOJO_CORE_EMBEDDER_SCOPED_IPC_SUPPORT_H_

#include <utility>

#include "base/memory/scoped_refptr.h"
#include "base/task/task_runner.h"
#include "mojo/core/embedder/embedder.h"

namespace mojo::core {

class ScopedIPCSupport {
 public:
  enum class ShutdownPolicy { FAST, CLEAN };

  ScopedIPCSupport(base::scoped_refptr<base::TaskRunner> io_runner,
                   ShutdownPolicy policy)
      : io_runner_(std::move(io_runner)) {
    Init();
  }
  ScopedIPCSupport(const ScopedIPCSupport&) = delete;
  ScopedIPCSupport& operator=(const ScopedIPCSupport&) = delete;

 private:
  base::scoped_refptr<base::TaskRunner> io_runner_;
};

}  // namespace mojo::core

#endif  // MOJO_CORE_EMBEDDER_SCOPED_IPC_SUPPORT_H_
