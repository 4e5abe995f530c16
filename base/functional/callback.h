// Callbacks: a function with some arguments already bound (see bind.h).
//
// OnceCallback<R(Args...)> is move-only and runs at most once:
// std::move(cb).Run(args...) consumes it. RepeatingCallback<R(Args...)> is
// copyable (copies share the bound state) and may run any number of times;
// it converts to a OnceCallback. A default-constructed callback is null;
// running a null callback is a fatal error.
//
// A callback bound to a method through a WeakPtr is "cancelled" once the
// pointer is invalidated: running it then does nothing.

#ifndef BASE_FUNCTIONAL_CALLBACK_H_
#define BASE_FUNCTIONAL_CALLBACK_H_

#include <atomic>
#include <cstddef>
#include <utility>

#include "base/check.h"
#include "base/functional/callback_forward.h"
#include "base/memory/scoped_refptr.h"

namespace base {
namespace internal {

// Reference counting of bound states, kept inside the state so that a
// callback is one pointer and binding allocates once.
class CallbackStateBase {
 public:
  CallbackStateBase() = default;
  CallbackStateBase(const CallbackStateBase&) = delete;
  CallbackStateBase& operator=(const CallbackStateBase&) = delete;

  void AddRef() const { ref_count_.fetch_add(1, std::memory_order_relaxed); }
  void Release() const {
    if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 protected:
  virtual ~CallbackStateBase() = default;

 private:
  mutable std::atomic<int> ref_count_{0};
};

// The type-erased bound state shared by callbacks.
template <typename R, typename... Args>
class CallbackState : public CallbackStateBase {
 public:
  // States made by BindOnce move their bound arguments into the call.
  virtual R Run(Args&&... args) = 0;
  virtual bool IsCancelled() const { return false; }
};

}  // namespace internal

template <typename R, typename... Args>
class OnceCallback<R(Args...)> {
 public:
  using ResultType = R;
  using RunType = R(Args...);
  using State = internal::CallbackState<R, Args...>;

  constexpr OnceCallback() = default;
  constexpr OnceCallback(std::nullptr_t) {}
  explicit OnceCallback(scoped_refptr<State> state)
      : state_(std::move(state)) {}
  OnceCallback(RepeatingCallback<R(Args...)> other)  // NOLINT: implicit
      : state_(std::move(other.state_)) {}
  OnceCallback(OnceCallback&&) noexcept = default;
  OnceCallback& operator=(OnceCallback&&) noexcept = default;
  OnceCallback(const OnceCallback&) = delete;
  OnceCallback& operator=(const OnceCallback&) = delete;

  bool is_null() const { return !state_; }
  explicit operator bool() const { return !is_null(); }
  void Reset() { state_.reset(); }
  // True when running would do nothing (bound to an invalidated WeakPtr).
  bool IsCancelled() const {
    CHECK(state_);
    return state_->IsCancelled();
  }
  bool MaybeValid() const { return state_ && !state_->IsCancelled(); }

  R Run(Args... args) && {
    CHECK(state_) << "running a null OnceCallback";
    scoped_refptr<State> state = std::move(state_);
    return state->Run(std::forward<Args>(args)...);
  }
  R Run(Args... args) & = delete;  // Use std::move(cb).Run(...).

  bool operator==(const OnceCallback& o) const { return state_ == o.state_; }
  bool operator==(std::nullptr_t) const { return is_null(); }

 private:
  scoped_refptr<State> state_;
};

template <typename R, typename... Args>
class RepeatingCallback<R(Args...)> {
 public:
  using ResultType = R;
  using RunType = R(Args...);
  using State = internal::CallbackState<R, Args...>;

  constexpr RepeatingCallback() = default;
  constexpr RepeatingCallback(std::nullptr_t) {}
  explicit RepeatingCallback(scoped_refptr<State> state)
      : state_(std::move(state)) {}

  bool is_null() const { return !state_; }
  explicit operator bool() const { return !is_null(); }
  void Reset() { state_.reset(); }
  bool IsCancelled() const {
    CHECK(state_);
    return state_->IsCancelled();
  }
  bool MaybeValid() const { return state_ && !state_->IsCancelled(); }

  R Run(Args... args) const& {
    CHECK(state_) << "running a null RepeatingCallback";
    // Keep the state alive even if the callee resets this callback.
    scoped_refptr<State> state = state_;
    return state->Run(std::forward<Args>(args)...);
  }
  R Run(Args... args) && {
    CHECK(state_) << "running a null RepeatingCallback";
    scoped_refptr<State> state = std::move(state_);
    return state->Run(std::forward<Args>(args)...);
  }

  bool operator==(const RepeatingCallback& o) const {
    return state_ == o.state_;
  }
  bool operator==(std::nullptr_t) const { return is_null(); }

 private:
  friend class OnceCallback<R(Args...)>;
  scoped_refptr<State> state_;
};

}  // namespace base

#endif  // BASE_FUNCTIONAL_CALLBACK_H_
