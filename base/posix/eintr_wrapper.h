// Retrying system calls interrupted by a signal.
//
// HANDLE_EINTR(x) re-evaluates x while it returns -1 with errno EINTR.
// IGNORE_EINTR(x) treats an EINTR failure as success: for close(), which
// must never be retried on Linux because the descriptor is already gone.

#ifndef BASE_POSIX_EINTR_WRAPPER_H_
#define BASE_POSIX_EINTR_WRAPPER_H_

#include <cerrno>

namespace base::internal {

template <typename Fn>
auto HandleEintr(Fn fn) {
  decltype(fn()) result;
  do {
    result = fn();
  } while (result == -1 && errno == EINTR);
  return result;
}

template <typename Fn>
auto IgnoreEintr(Fn fn) {
  decltype(fn()) result = fn();
  if (result == -1 && errno == EINTR) return decltype(result){0};
  return result;
}

}  // namespace base::internal

#define HANDLE_EINTR(x) ::base::internal::HandleEintr([&] { return (x); })
#define IGNORE_EINTR(x) ::base::internal::IgnoreEintr([&] { return (x); })

#endif  // BASE_POSIX_EINTR_WRAPPER_H_
