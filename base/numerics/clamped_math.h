// Integer addition and subtraction that clamp to the type's range instead
// of overflowing, for values read from outside (file contents, switches).

#ifndef BASE_NUMERICS_CLAMPED_MATH_H_
#define BASE_NUMERICS_CLAMPED_MATH_H_

#include <limits>
#include <type_traits>

namespace base {

template <typename T>
requires std::is_integral_v<T>
constexpr T ClampAdd(T a, T b) {
  T result{};
  if (!__builtin_add_overflow(a, b, &result)) return result;
  return b > 0 ? std::numeric_limits<T>::max()
               : std::numeric_limits<T>::lowest();
}

template <typename T>
requires std::is_integral_v<T>
constexpr T ClampSub(T a, T b) {
  T result{};
  if (!__builtin_sub_overflow(a, b, &result)) return result;
  return b < 0 ? std::numeric_limits<T>::max()
               : std::numeric_limits<T>::lowest();
}

}  // namespace base

#endif  // BASE_NUMERICS_CLAMPED_MATH_H_
