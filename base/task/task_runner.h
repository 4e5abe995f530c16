// TaskRunner: somewhere tasks can be posted to.
//
// PostTask returns false when the destination no longer accepts tasks (its
// thread stopped, its pool shut down); the task is then destroyed on the
// caller's thread without running. A delay counts from the post; a delay of
// zero is the same as an immediate post.

#ifndef BASE_TASK_TASK_RUNNER_H_
#define BASE_TASK_TASK_RUNNER_H_

#include <memory>
#include <optional>
#include <utility>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/time/time.h"

namespace base {

class TaskRunner : public RefCountedThreadSafe<TaskRunner> {
 public:
  bool PostTask(const Location& from_here, OnceClosure task) {
    return PostDelayedTask(from_here, std::move(task), TimeDelta());
  }
  virtual bool PostDelayedTask(const Location& from_here, OnceClosure task,
                               TimeDelta delay) = 0;

  // Runs |task| here, then |reply| on the caller's current sequence (which
  // must have a default runner). The reply is dropped, on the caller's
  // sequence when possible, if the task never runs.
  bool PostTaskAndReply(const Location& from_here, OnceClosure task,
                        OnceClosure reply);

  // Like PostTaskAndReply, handing the task's result to the reply.
  template <typename TaskReturnType, typename ReplyArgType>
  bool PostTaskAndReplyWithResult(const Location& from_here,
                                  OnceCallback<TaskReturnType()> task,
                                  OnceCallback<void(ReplyArgType)> reply) {
    auto result = std::make_unique<std::optional<TaskReturnType>>();
    auto* result_ptr = result.get();
    return PostTaskAndReply(
        from_here,
        BindOnce(
            [](OnceCallback<TaskReturnType()> task,
               std::optional<TaskReturnType>* out) {
              out->emplace(std::move(task).Run());
            },
            std::move(task), Unretained(result_ptr)),
        BindOnce(
            [](OnceCallback<void(ReplyArgType)> reply,
               std::unique_ptr<std::optional<TaskReturnType>> result) {
              std::move(reply).Run(std::move(**result));
            },
            std::move(reply), std::move(result)));
  }

 protected:
  friend class RefCountedThreadSafe<TaskRunner>;
  TaskRunner() = default;
  virtual ~TaskRunner() = default;
};

}  // namespace base

#endif  // BASE_TASK_TASK_RUNNER_H_
