// BindOnce / BindRepeating: make a callback from a function, method, lambda
// or callback and some leading arguments; the rest are given at Run().
//
//   base::BindOnce(&Foo::OnDone, weak_factory_.GetWeakPtr(), id)
//
// Bound arguments are stored by value (moved in for BindOnce). Wrappers:
//   Unretained(p)   a raw pointer the caller guarantees outlives the call;
//   Owned(p)        the callback owns and deletes p, passes p;
//   RetainedRef(p)  the callback holds a reference, passes the raw pointer;
//   std::ref(x)     passes x by reference.
// A method bound with a WeakPtr receiver silently does nothing after the
// pointer is invalidated (and must return void).

#ifndef BASE_FUNCTIONAL_BIND_H_
#define BASE_FUNCTIONAL_BIND_H_

#include <memory>
#include <utility>

#include "base/functional/bind_internal.h"
#include "base/functional/callback.h"

namespace base {

template <typename Functor, typename... Args>
auto BindOnce(Functor&& functor, Args&&... args) {
  using Types = internal::BindTypes<true, Functor, Args...>;
  return internal::MakeCallback<OnceCallback<typename Types::RunType>,
                                typename Types::Call>(
      std::forward<Functor>(functor), std::forward<Args>(args)...);
}

template <typename Functor, typename... Args>
auto BindRepeating(Functor&& functor, Args&&... args) {
  static_assert(!internal::kIsOnceCallback<std::decay_t<Functor>>,
                "a OnceCallback cannot become a RepeatingCallback");
  using Types = internal::BindTypes<false, Functor, Args...>;
  return internal::MakeCallback<RepeatingCallback<typename Types::RunType>,
                                typename Types::Call>(
      std::forward<Functor>(functor), std::forward<Args>(args)...);
}

template <typename T>
internal::UnretainedWrapper<T> Unretained(T* o) {
  return {o};
}

template <typename T>
internal::OwnedWrapper<T> Owned(T* o) {
  return {std::unique_ptr<T>(o)};
}

template <typename T>
internal::OwnedWrapper<T> Owned(std::unique_ptr<T>&& o) {
  return {std::move(o)};
}

template <typename T>
internal::RetainedRefWrapper<T> RetainedRef(T* o) {
  return {scoped_refptr<T>(o)};
}

template <typename T>
internal::RetainedRefWrapper<T> RetainedRef(scoped_refptr<T> o) {
  return {std::move(o)};
}

}  // namespace base

#endif  // BASE_FUNCTIONAL_BIND_H_
