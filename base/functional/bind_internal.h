// Machinery behind BindOnce/BindRepeating; include bind.h instead.

#ifndef BASE_FUNCTIONAL_BIND_INTERNAL_H_
#define BASE_FUNCTIONAL_BIND_INTERNAL_H_

#include <functional>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"

namespace base {
namespace internal {

template <typename T>
struct UnretainedWrapper {
  T* ptr;
};
// Move-only because of the unique_ptr. The object is deleted when the bound tuple is destroyed,
// not after a run, so a repeating call passes the same live pointer each time.
template <typename T>
struct OwnedWrapper {
  std::unique_ptr<T> ptr;
};
template <typename T>
struct RetainedRefWrapper {
  scoped_refptr<T> ptr;
};

// This trait and the callback ones below match exact types only: a const or reference type gives
// false, so the type must be decayed first.
template <typename T>
inline constexpr bool kIsWeakPtr = false;
template <typename T>
inline constexpr bool kIsWeakPtr<WeakPtr<T>> = true;

template <typename T>
inline constexpr bool kIsOnceCallback = false;
template <typename Sig>
inline constexpr bool kIsOnceCallback<OnceCallback<Sig>> = true;
template <typename T>
inline constexpr bool kIsRepeatingCallback = false;
template <typename Sig>
inline constexpr bool kIsRepeatingCallback<RepeatingCallback<Sig>> = true;

template <typename T>
struct IsUnwrappable : std::false_type {};
template <typename T>
struct IsUnwrappable<UnretainedWrapper<T>> : std::true_type {};
template <typename T>
struct IsUnwrappable<OwnedWrapper<T>> : std::true_type {};
template <typename T>
struct IsUnwrappable<RetainedRefWrapper<T>> : std::true_type {};

// The UnwrapPointer overloads lend out the raw pointer while the wrapper keeps any ownership, so
// the pointer is good only as long as the bound call that stores the wrapper.
template <typename T>
T* UnwrapPointer(UnretainedWrapper<T>& w) {
  return w.ptr;
}
template <typename T>
T* UnwrapPointer(OwnedWrapper<T>& w) {
  return w.ptr.get();
}
template <typename T>
T* UnwrapPointer(RetainedRefWrapper<T>& w) {
  return w.ptr.get();
}

template <typename T>
inline constexpr bool kIsReferenceWrapper = false;
// UnwrapBound turns such a wrapper into a T&, so the callee works on the caller's own variable.
template <typename T>
inline constexpr bool kIsReferenceWrapper<std::reference_wrapper<T>> = true;

// The run type R(P...) of a functor; methods take their receiver first.
template <typename F, typename = void>
struct FunctorTraits;

template <typename R, typename... P>
struct FunctorTraits<R (*)(P...)> {
  using RunType = R(P...);
  static constexpr bool kIsMethod = false;
};
// Since C++17 noexcept is part of a function's type, so the plain pattern does not match and each
// noexcept form needs its own specialization.
template <typename R, typename... P>
struct FunctorTraits<R (*)(P...) noexcept> : FunctorTraits<R (*)(P...)> {};
// Counting the receiver as the first parameter lets DropParams remove it like any other bound
// argument: void (C::*)(int) becomes void(C*, int), and binding the receiver leaves void(int).
template <typename R, typename C, typename... P>
struct FunctorTraits<R (C::*)(P...)> {
  using RunType = R(C*, P...);
  static constexpr bool kIsMethod = true;
};
template <typename R, typename C, typename... P>
struct FunctorTraits<R (C::*)(P...) const> {
  using RunType = R(const C*, P...);
  static constexpr bool kIsMethod = true;
};
template <typename R, typename C, typename... P>
struct FunctorTraits<R (C::*)(P...) noexcept> : FunctorTraits<R (C::*)(P...)> {
};
template <typename R, typename C, typename... P>
struct FunctorTraits<R (C::*)(P...) const noexcept>
    : FunctorTraits<R (C::*)(P...) const> {};
// Sig already leaves out what was bound earlier, so binding a callback again takes arguments off
// the front of what remains.
template <typename Sig>
struct FunctorTraits<OnceCallback<Sig>> {
  using RunType = Sig;
  static constexpr bool kIsMethod = false;
};
template <typename Sig>
struct FunctorTraits<RepeatingCallback<Sig>> {
  using RunType = Sig;
  static constexpr bool kIsMethod = false;
};

// Removes the class from the type of operator(). The function object is itself the functor, so
// unlike a bound method it has no receiver to count as a parameter.
template <typename M>
struct StripClass;
template <typename R, typename C, typename... P>
struct StripClass<R (C::*)(P...)> {
  using type = R(P...);
};
template <typename R, typename C, typename... P>
struct StripClass<R (C::*)(P...) const> {
  using type = R(P...);
};
template <typename R, typename C, typename... P>
struct StripClass<R (C::*)(P...) noexcept> {
  using type = R(P...);
};
template <typename R, typename C, typename... P>
struct StripClass<R (C::*)(P...) const noexcept> {
  using type = R(P...);
};

// Lambdas and other function objects with one operator().
template <typename F>
struct FunctorTraits<F, std::void_t<decltype(&F::operator())>> {
  using RunType = typename StripClass<decltype(&F::operator())>::type;
  static constexpr bool kIsMethod = false;
};

// R(P...) without its first N parameters.
template <size_t N, typename Sig, typename = void>
struct DropParams;
// Picks the parameters from position N on. For int(int, int) with N = 1 the index sequence is just
// 0, which selects element 1 and gives int(int).
template <size_t N, typename R, typename... P>
struct DropParams<N, R(P...)> {
  // Without this check the unsigned subtraction below would wrap to a huge sequence length instead
  // of giving a readable error.
  static_assert(N <= sizeof...(P), "more bound arguments than parameters");
  // Declared only for decltype and never called. It returns a function pointer because a function
  // cannot return a function type; the pointer is stripped again below.
  template <size_t... I>
  static auto Make(std::index_sequence<I...>)
      -> R (*)(std::tuple_element_t<N + I, std::tuple<P...>>...);
  using type = std::remove_pointer_t<decltype(Make(
      std::make_index_sequence<sizeof...(P) - N>()))>;
};

template <typename F, typename... A>
decltype(auto) InvokeFunctor(F&& f, A&&... a) {
  using D = std::decay_t<F>;
  if constexpr (kIsOnceCallback<D>) {
    // OnceCallback deletes Run() on lvalues, so the functor has to be moved here.
    return std::move(f).Run(std::forward<A>(a)...);
  } else if constexpr (kIsRepeatingCallback<D>) {
    return f.Run(std::forward<A>(a)...);
  } else {
    // std::invoke covers both plain calls and member function pointers, where the first argument
    // is the receiver.
    return std::invoke(std::forward<F>(f), std::forward<A>(a)...);
  }
}

template <bool kIsOnce, bool kIsWeakCall, typename Functor, typename RunType,
          typename BoundTuple>
class BoundCall;

// A functor with its bound arguments, and how to call it. Once calls move
// their functor and arguments into the call; repeating calls pass them as
// lvalues so they survive for the next run.
template <bool kIsOnce, bool kIsWeakCall, typename Functor, typename R,
          typename... Unbound, typename... Bound>
class BoundCall<kIsOnce, kIsWeakCall, Functor, R(Unbound...),
                std::tuple<Bound...>> {
 public:
  // A run whose receiver is gone returns without calling anything, so there would be no value to
  // give back.
  static_assert(!kIsWeakCall || std::is_void_v<R>,
                "methods bound to a WeakPtr must return void");
  static constexpr bool kCanBeCancelled = kIsWeakCall;

  template <typename F, typename... B>
  explicit BoundCall(F&& functor, B&&... bound)
      : functor_(std::forward<F>(functor)), bound_(std::forward<B>(bound)...) {}

  // Unbound is fixed by the class, not deduced here: an int parameter arrives as int&&, while a
  // const T& parameter stays an lvalue reference.
  R Run(Unbound&&... args) {
    if constexpr (kIsWeakCall) {
      // Tested on each run and before anything is unwrapped, so neither the functor nor the
      // arguments are touched once the receiver is gone.
      if (!std::get<0>(bound_)) return;
    }
    return Call(std::index_sequence_for<Bound...>(),
                std::forward<Unbound>(args)...);
  }

  bool IsCancelled() const {
    if constexpr (kIsWeakCall) return !std::get<0>(bound_).MaybeValid();
    return false;
  }

 private:
  // Chooses how a stored argument reaches the callee. Only element 0 of a weak call is turned into
  // a raw receiver; a WeakPtr in another position, or bound to a lambda, matches none of the
  // special cases and is passed as a WeakPtr.
  template <size_t I, typename T>
  decltype(auto) UnwrapBound(T& stored) {
    if constexpr (kIsWeakCall && I == 0) {
      return stored.get();
    } else if constexpr (IsUnwrappable<T>::value) {
      return UnwrapPointer(stored);
    } else if constexpr (kIsReferenceWrapper<T>) {
      return stored.get();
    } else if constexpr (kIsOnce) {
      // Leaves the stored value moved-from, which is allowed because a once call runs at most
      // once.
      return std::move(stored);
    } else {
      // Yields an lvalue, so a callee taking the argument by value gets a copy. A move-only
      // argument of a repeating call can therefore only be taken by reference.
      return (stored);
    }
  }

  // Expands the bound tuple in order and puts the run-time arguments after it: Add bound with 2
  // and run with 3 becomes Add(2, 3).
  template <size_t... I>
  R Call(std::index_sequence<I...>, Unbound&&... args) {
    if constexpr (kIsOnce) {
      return InvokeFunctor(std::move(functor_),
                           UnwrapBound<I>(std::get<I>(bound_))...,
                           std::forward<Unbound>(args)...);
    } else {
      return InvokeFunctor(functor_, UnwrapBound<I>(std::get<I>(bound_))...,
                           std::forward<Unbound>(args)...);
    }
  }

  Functor functor_;
  std::tuple<Bound...> bound_;
};

// A bound call shared by reference counting (the callback's heap state).
template <typename Call, typename RunType>
class BindState;
// Connects the virtual Run() and IsCancelled() that callbacks use to the concrete Call, whose type
// the callback does not know.
template <typename Call, typename R, typename... Unbound>
class BindState<Call, R(Unbound...)> : public CallbackState<R, Unbound...> {
 public:
  template <typename... A>
  explicit BindState(A&&... a) : call_(std::forward<A>(a)...) {}

  R Run(Unbound&&... args) override {
    return call_.Run(std::forward<Unbound>(args)...);
  }
  bool IsCancelled() const override { return call_.IsCancelled(); }

 private:
  Call call_;
};

// The types of one Bind: the callback's run type and its bound call.
template <bool kIsOnce, typename Functor, typename... Args>
struct BindTypes {
  using F = std::decay_t<Functor>;
  using Traits = FunctorTraits<F>;
  using RunType =
      typename DropParams<sizeof...(Args), typename Traits::RunType>::type;
  // The first bound argument makes a call weak only when the functor is a method. The if constexpr
  // also keeps element 0 from being looked up when nothing is bound.
  static constexpr bool kIsWeakCall = [] {
    if constexpr (Traits::kIsMethod && sizeof...(Args) > 0) {
      return kIsWeakPtr<
          std::decay_t<std::tuple_element_t<0, std::tuple<Args...>>>>;
    }
    return false;
  }();
  using Call = BoundCall<kIsOnce, kIsWeakCall, F, RunType,
                         std::tuple<std::decay_t<Args>...>>;
};

// Catches a null functor where it is bound, not later where it is run. Lambdas match neither test
// and pass unchecked.
template <typename Functor>
void CheckBindable(const Functor& functor) {
  using F = std::decay_t<Functor>;
  if constexpr (kIsOnceCallback<F> || kIsRepeatingCallback<F>)
    CHECK(!functor.is_null()) << "binding a null callback";
  if constexpr (std::is_pointer_v<F> || std::is_member_pointer_v<F>)
    CHECK(functor != nullptr) << "binding a null function";
}

// Makes Callback (a OnceCallback or RepeatingCallback of the bind's run
// type) holding |functor| and |args|: in place when a OnceCallback can
// hold the call, otherwise in one shared heap state.
template <typename Callback, typename Call, typename Functor, typename... Args>
Callback MakeCallback(Functor&& functor, Args&&... args) {
  // Must come before the functor is forwarded, since a moved-from callback would look null.
  CheckBindable(functor);
  // On a typical 64-bit target a function pointer with one bound int takes 16 bytes, within the 32
  // of kInlineSize. A bound std::string is not trivially copyable and goes to the heap, as do all
  // repeating calls, whose copies share one state.
  constexpr bool kInline = [] {
    // A call that can be cancelled needs the shared state's IsCancelled().
    if constexpr (kIsOnceCallback<Callback> && !Call::kCanBeCancelled)
      return Callback::template kFitsInline<Call>;
    return false;
  }();
  if constexpr (kInline) {
    return Callback(InPlaceState<Call>(), std::forward<Functor>(functor),
                    std::forward<Args>(args)...);
  } else {
    using State = BindState<Call, typename Callback::RunType>;
    // The count starts at zero; the scoped_refptr takes the first reference, which then passes to
    // the callback.
    return Callback(scoped_refptr<typename Callback::State>(new State(
        std::forward<Functor>(functor), std::forward<Args>(args)...)));
  }
}

}  // namespace internal
}  // namespace base

#endif  // BASE_FUNCTIONAL_BIND_INTERNAL_H_
