// TaskTraits: how the thread pool treats the tasks of a runner.
//
//   base::ThreadPool::CreateSequencedTaskRunner(
//       {base::MayBlock(), base::TaskPriority::BEST_EFFORT,
//        base::TaskShutdownBehavior::BLOCK_SHUTDOWN});
//
// Defaults: USER_VISIBLE, SKIP_ON_SHUTDOWN, no blocking.

#ifndef BASE_TASK_TASK_TRAITS_H_
#define BASE_TASK_TASK_TRAITS_H_

#include <cstdint>

namespace base {

// Ready tasks of higher priority are picked first; none is starved of a
// worker while others block.
enum class TaskPriority : uint8_t {
  BEST_EFFORT = 0,
  LOWEST = BEST_EFFORT,
  USER_VISIBLE = 1,
  USER_BLOCKING = 2,
  HIGHEST = USER_BLOCKING,
};

// What ThreadPoolInstance::Shutdown() does with the task.
enum class TaskShutdownBehavior : uint8_t {
  // Dropped if not started; may still be running while the process exits.
  CONTINUE_ON_SHUTDOWN,
  // Dropped if not started; shutdown waits for it if it has started.
  SKIP_ON_SHUTDOWN,
  // Shutdown waits for it to run, even if it had not started.
  BLOCK_SHUTDOWN,
};

// The task may block (file I/O, waits).
struct MayBlock {};
// The task may wait on WaitableEvent and friends.
struct WithBaseSyncPrimitives {};

class TaskTraits {
 public:
  constexpr TaskTraits() = default;
  template <typename... Args>
  constexpr TaskTraits(Args... args) {  // NOLINT: braces build traits.
    (Set(args), ...);
  }

  constexpr TaskPriority priority() const { return priority_; }
  constexpr TaskShutdownBehavior shutdown_behavior() const {
    return shutdown_behavior_;
  }
  constexpr bool may_block() const { return may_block_; }
  constexpr bool with_base_sync_primitives() const {
    return with_base_sync_primitives_;
  }

 private:
  constexpr void Set(TaskPriority p) { priority_ = p; }
  constexpr void Set(TaskShutdownBehavior b) { shutdown_behavior_ = b; }
  constexpr void Set(MayBlock) { may_block_ = true; }
  constexpr void Set(WithBaseSyncPrimitives) {
    with_base_sync_primitives_ = true;
  }

  TaskPriority priority_ = TaskPriority::USER_VISIBLE;
  TaskShutdownBehavior shutdown_behavior_ =
      TaskShutdownBehavior::SKIP_ON_SHUTDOWN;
  bool may_block_ = false;
  bool with_base_sync_primitives_ = false;
};

}  // namespace base

#endif  // BASE_TASK_TASK_TRAITS_H_
