// The name of a user action written out at the call site, so that the
// action names of the code can be found by searching for this type.

#ifndef BASE_METRICS_USER_METRICS_ACTION_H_
#define BASE_METRICS_USER_METRICS_ACTION_H_

namespace base {

struct UserMetricsAction {
  const char* str_;
  explicit constexpr UserMetricsAction(const char* str) noexcept : str_(str) {}
};

}  // namespace base

#endif  // BASE_METRICS_USER_METRICS_ACTION_H_
