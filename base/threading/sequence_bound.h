// SequenceBound<T>: owns a T that lives on another sequence.
//
//   base::SequenceBound<Store> store(runner, args...);   // Built there.
//   store.AsyncCall(&Store::Write).WithArgs(data);        // Runs there.
//   store.AsyncCall(&Store::Read).Then(std::move(reply)); // Reply here.
//   store.Reset();                                         // Destroyed there.
//
// Construction, calls and destruction are posted to the runner in the
// order they are made, so they run there in that order. A reply runs on
// the sequence that made the call. SequenceBound<Base> can take over a
// SequenceBound<Derived>. If the runner no longer accepts tasks, calls are
// dropped.

#ifndef BASE_THREADING_SEQUENCE_BOUND_H_
#define BASE_THREADING_SEQUENCE_BOUND_H_

#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/check.h"
#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/location.h"
#include "base/task/sequenced_task_runner.h"

namespace base {

template <typename T>
class SequenceBound {
 public:
  // Builds a call; it is posted by Then() or when the builder goes away.
  // |C| is the object type the method is called on (const for const
  // methods).
  template <typename Method, typename R, typename C, typename... Params>
  class AsyncCallBuilder {
   public:
    AsyncCallBuilder(const SequenceBound* owner, const Location& location,
                     Method method)
        : owner_(owner), location_(location), method_(method) {}
    AsyncCallBuilder(AsyncCallBuilder&& other)
        : owner_(other.owner_),
          location_(other.location_),
          method_(other.method_),
          call_(std::move(other.call_)),
          posted_(std::exchange(other.posted_, true)) {}
    AsyncCallBuilder& operator=(AsyncCallBuilder&&) = delete;
    ~AsyncCallBuilder() {
      if (posted_) return;
      OnceCallback<R(C*)> call = TakeCall();
      owner_->runner_->PostTask(
          location_, BindOnce([](OnceCallback<R(C*)> call,
                                 C* object) { std::move(call).Run(object); },
                              std::move(call), owner_->ptr_));
    }

    // Binds the method's arguments.
    template <typename... Args>
    AsyncCallBuilder WithArgs(Args&&... args) && {
      static_assert(sizeof...(Args) == sizeof...(Params),
                    "WithArgs needs every argument of the method");
      CHECK(!call_) << "WithArgs() given twice";
      call_ = BindOnce(
          [](Method method, std::decay_t<Args>... args, C* object) -> R {
            return (object->*method)(std::move(args)...);
          },
          method_, std::forward<Args>(args)...);
      return std::move(*this);
    }

    // Posts the call; |reply| gets the result on the caller's sequence.
    template <typename Reply>
    void Then(Reply reply) && {
      CHECK(reply) << "Then() needs a reply";
      OnceCallback<R(C*)> call = TakeCall();
      auto task = BindOnce(std::move(call), owner_->ptr_);
      if constexpr (std::is_void_v<R>) {
        owner_->runner_->PostTaskAndReply(location_, std::move(task),
                                          OnceClosure(std::move(reply)));
      } else {
        owner_->runner_->PostTaskAndReplyWithResult(location_, std::move(task),
                                                    std::move(reply));
      }
    }

   private:
    OnceCallback<R(C*)> TakeCall() {
      posted_ = true;
      if (call_) return std::move(call_);
      if constexpr (sizeof...(Params) == 0) {
        return BindOnce(
            [](Method method, C* object) -> R { return (object->*method)(); },
            method_);
      } else {
        CHECK(false) << "the call needs WithArgs()";
        return {};
      }
    }

    const SequenceBound* owner_;
    const Location location_;
    const Method method_;
    OnceCallback<R(C*)> call_;
    bool posted_ = false;
  };

  SequenceBound() = default;

  template <typename... Args>
  explicit SequenceBound(scoped_refptr<SequencedTaskRunner> runner,
                         Args&&... args)
      : runner_(std::move(runner)) {
    CHECK(runner_);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    void* storage = ::operator new(sizeof(T));
    ptr_ = static_cast<T*>(storage);
    runner_->PostTask(FROM_HERE,
                      BindOnce(
                          [](void* storage, std::decay_t<Args>... args) {
                            new (storage) T(std::move(args)...);
                          },
                          storage, std::forward<Args>(args)...));
  }

  SequenceBound(SequenceBound&& other)
      : runner_(std::move(other.runner_)),
        ptr_(std::exchange(other.ptr_, nullptr)) {}
  template <typename U>
  requires std::is_convertible_v<U*, T*> SequenceBound(
      SequenceBound<U>&& other)  // NOLINT: base takes derived
      : runner_(std::move(other.runner_)),
        ptr_(std::exchange(other.ptr_, nullptr)) {}
  SequenceBound& operator=(SequenceBound&& other) {
    if (this != &other) {
      Reset();
      runner_ = std::move(other.runner_);
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  template <typename U>
  requires std::is_convertible_v<U*, T*> SequenceBound& operator=(
      SequenceBound<U>&& other) {
    Reset();
    runner_ = std::move(other.runner_);
    ptr_ = std::exchange(other.ptr_, nullptr);
    return *this;
  }
  ~SequenceBound() { Reset(); }

  // Destroys the object on its sequence, after the calls already posted.
  void Reset() {
    if (!ptr_) return;
    runner_->PostTask(FROM_HERE,
                      BindOnce([](T* object) { delete object; }, ptr_));
    ptr_ = nullptr;
    runner_ = nullptr;
  }

  bool is_null() const { return ptr_ == nullptr; }
  explicit operator bool() const { return !is_null(); }
  const scoped_refptr<SequencedTaskRunner>& task_runner() const {
    return runner_;
  }

  template <typename R, typename C, typename... Params>
  requires std::is_base_of_v<C, T>
  auto AsyncCall(R (C::*method)(Params...),
                 const Location& location = Location::Current()) const {
    CHECK(ptr_) << "AsyncCall on a null SequenceBound";
    return AsyncCallBuilder<decltype(method), R, C, Params...>(this, location,
                                                               method);
  }
  template <typename R, typename C, typename... Params>
  requires std::is_base_of_v<C, T>
  auto AsyncCall(R (C::*method)(Params...) const,
                 const Location& location = Location::Current()) const {
    CHECK(ptr_) << "AsyncCall on a null SequenceBound";
    return AsyncCallBuilder<decltype(method), R, const C, Params...>(
        this, location, method);
  }

 private:
  template <typename U>
  friend class SequenceBound;

  scoped_refptr<SequencedTaskRunner> runner_;
  T* ptr_ = nullptr;
};

}  // namespace base

#endif  // BASE_THREADING_SEQUENCE_BOUND_H_
