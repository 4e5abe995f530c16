// Small callback utilities.
//
// DoNothing(): a callback of any void signature that ignores its arguments.

#ifndef BASE_FUNCTIONAL_CALLBACK_HELPERS_H_
#define BASE_FUNCTIONAL_CALLBACK_HELPERS_H_

#include <utility>

#include "base/functional/bind.h"
#include "base/functional/callback.h"

namespace base {
namespace internal {

class DoNothingHelper {
 public:
  template <typename... Args>
  operator OnceCallback<void(Args...)>() const {  // NOLINT: implicit
    return BindOnce([](Args...) {});
  }
  template <typename... Args>
  operator RepeatingCallback<void(Args...)>() const {  // NOLINT: implicit
    return BindRepeating([](Args...) {});
  }
  // Lets a DoNothing() be called directly, e.g. as a functor.
  template <typename... Args>
  void operator()(Args&&...) const {}
};

}  // namespace internal

inline internal::DoNothingHelper DoNothing() { return {}; }

// A typed DoNothing, for places that deduce the callback type.
template <typename Signature>
RepeatingCallback<Signature> DoNothingAs() {
  return internal::DoNothingHelper();
}

}  // namespace base

#endif  // BASE_FUNCTIONAL_CALLBACK_HELPERS_H_
