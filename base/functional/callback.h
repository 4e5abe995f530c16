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
#include <cstring>
#include <new>
#include <type_traits>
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

// Tag: build a OnceCallback's bound state of type Call in place.
template <typename Call>
struct InPlaceState {};

}  // namespace internal

template <typename R, typename... Args>
class OnceCallback<R(Args...)> {
 public:
  using ResultType = R;
  using RunType = R(Args...);
  using State = internal::CallbackState<R, Args...>;

  // Bound states up to this size that are trivially copyable and
  // destructible (function pointers, plain pointers, numbers, Unretained)
  // are kept inside the callback: BindOnce then does not allocate.
  static constexpr size_t kInlineSize = 4 * sizeof(void*);
  template <typename Call>
  static constexpr bool kFitsInline =
      sizeof(Call) <= kInlineSize && alignof(Call) <= alignof(void*) &&
      std::is_trivially_copy_constructible_v<
          Call>&& std::is_trivially_destructible_v<Call>;

  constexpr OnceCallback() = default;
  constexpr OnceCallback(std::nullptr_t) {}
  explicit OnceCallback(scoped_refptr<State> state) : state_(state.release()) {}
  // Builds the bound state |Call| in place; see kFitsInline.
  template <typename Call, typename... A>
  OnceCallback(internal::InPlaceState<Call>, A&&... a) {
    static_assert(kFitsInline<Call>);
    ::new (static_cast<void*>(storage_)) Call(std::forward<A>(a)...);
    invoke_ = [](void* storage, Args&&... args) -> R {
      return static_cast<Call*>(storage)->Run(std::forward<Args>(args)...);
    };
  }
  OnceCallback(RepeatingCallback<R(Args...)> other)  // NOLINT: implicit
      : state_(other.state_.release()) {}
  OnceCallback(OnceCallback&& other) noexcept { TakeFrom(other); }
  OnceCallback& operator=(OnceCallback&& other) noexcept {
    if (this != &other) {
      // Release after taking: the old state's destructor may touch |other|.
      OnceCallback old(std::move(*this));
      TakeFrom(other);
    }
    return *this;
  }
  OnceCallback(const OnceCallback&) = delete;
  OnceCallback& operator=(const OnceCallback&) = delete;
  ~OnceCallback() {
    if (!invoke_ && state_) state_->Release();
  }

  bool is_null() const { return !invoke_ && !state_; }
  explicit operator bool() const { return !is_null(); }
  void Reset() { OnceCallback old(std::move(*this)); }
  // True when running would do nothing (bound to an invalidated WeakPtr).
  bool IsCancelled() const {
    CHECK(!is_null());
    return !invoke_ && state_->IsCancelled();
  }
  bool MaybeValid() const {
    return invoke_ || (state_ && !state_->IsCancelled());
  }

  R Run(Args... args) && {
    CHECK(!is_null()) << "running a null OnceCallback";
    // Empty this callback first: the call may destroy or reassign it.
    if (invoke_) {
      alignas(void*) unsigned char storage[kInlineSize];
      std::memcpy(storage, storage_, kInlineSize);
      const InlineInvoke invoke = std::exchange(invoke_, nullptr);
      state_ = nullptr;
      return invoke(storage, std::forward<Args>(args)...);
    }
    // The reference this callback held is dropped after the call.
    struct Releaser {
      State* state;
      ~Releaser() { state->Release(); }
    } releaser{std::exchange(state_, nullptr)};
    return releaser.state->Run(std::forward<Args>(args)...);
  }
  R Run(Args... args) & = delete;  // Use std::move(cb).Run(...).

  // Equal when both are null or share one state; an inline state is equal
  // only to itself.
  bool operator==(const OnceCallback& o) const {
    if (invoke_ || o.invoke_) return this == &o;
    return state_ == o.state_;
  }
  bool operator==(std::nullptr_t) const { return is_null(); }

 private:
  using InlineInvoke = R (*)(void* storage, Args&&... args);

  // Moves |other|'s state here (this one must be empty) and empties it.
  // Inline states are trivially copyable, so the bytes move as they are.
  void TakeFrom(OnceCallback& other) {
    invoke_ = std::exchange(other.invoke_, nullptr);
    std::memcpy(storage_, other.storage_, kInlineSize);
    other.state_ = nullptr;
  }

  InlineInvoke invoke_ = nullptr;  // Set when storage_ holds the state.
  union {
    State* state_ = nullptr;  // A held reference, when invoke_ is null.
    alignas(void*) unsigned char storage_[kInlineSize];
  };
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
