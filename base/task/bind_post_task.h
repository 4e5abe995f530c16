// BindPostTask(runner, callback): a callback of the same signature that,
// when run anywhere, posts |callback| with the arguments to |runner|. If
// the wrapper is destroyed without running, |callback| is destroyed on
// |runner| too.

#ifndef BASE_TASK_BIND_POST_TASK_H_
#define BASE_TASK_BIND_POST_TASK_H_

#include <memory>
#include <utility>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/location.h"
#include "base/task/task_runner.h"

namespace base {
namespace internal {

// Owns the target callback; sends it home to be destroyed if never run.
template <typename CallbackType>
class PostTaskTrampoline {
 public:
  PostTaskTrampoline(const Location& location, scoped_refptr<TaskRunner> runner,
                     CallbackType callback)
      : location_(location),
        runner_(std::move(runner)),
        callback_(std::move(callback)) {}
  PostTaskTrampoline(const PostTaskTrampoline&) = delete;
  PostTaskTrampoline& operator=(const PostTaskTrampoline&) = delete;
  ~PostTaskTrampoline() {
    if (callback_)
      runner_->PostTask(location_,
                        BindOnce([](CallbackType) {}, std::move(callback_)));
  }

  template <typename... Args>
  void Run(Args... args) {
    if constexpr (kIsOnceCallback<CallbackType>) {
      runner_->PostTask(location_, BindOnce(std::move(callback_),
                                            std::forward<Args>(args)...));
    } else {
      runner_->PostTask(location_,
                        BindOnce(callback_, std::forward<Args>(args)...));
    }
  }

 private:
  const Location location_;
  const scoped_refptr<TaskRunner> runner_;
  CallbackType callback_;
};

}  // namespace internal

template <typename... Args>
OnceCallback<void(Args...)> BindPostTask(
    scoped_refptr<TaskRunner> runner, OnceCallback<void(Args...)> callback,
    const Location& location = Location::Current()) {
  using Trampoline = internal::PostTaskTrampoline<OnceCallback<void(Args...)>>;
  return BindOnce(&Trampoline::template Run<Args...>,
                  std::make_unique<Trampoline>(location, std::move(runner),
                                               std::move(callback)));
}

template <typename... Args>
RepeatingCallback<void(Args...)> BindPostTask(
    scoped_refptr<TaskRunner> runner, RepeatingCallback<void(Args...)> callback,
    const Location& location = Location::Current()) {
  using Trampoline =
      internal::PostTaskTrampoline<RepeatingCallback<void(Args...)>>;
  return BindRepeating(
      &Trampoline::template Run<Args...>,
      Owned(new Trampoline(location, std::move(runner), std::move(callback))));
}

}  // namespace base

#endif  // BASE_TASK_BIND_POST_TASK_H_
