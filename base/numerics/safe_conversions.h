// saturated_cast<Dst>(value): an arithmetic value converted to an integral
// type, clamped to the type's range instead of overflowing (which is
// undefined for a floating-point source). NaN converts to 0.
//
//   int units = base::saturated_cast<int>(std::round(ppm / step));
//
// A double converted to float the same way: a finite value beyond the
// float range becomes the largest finite float of its sign; infinities and
// NaN stay what they are.
//
//   float reading = base::saturated_cast<float>(parsed);

#ifndef BASE_NUMERICS_SAFE_CONVERSIONS_H_
#define BASE_NUMERICS_SAFE_CONVERSIONS_H_

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace base {

template <typename Dst, typename Src>
requires std::is_integral_v<Dst> && std::is_arithmetic_v<Src>
constexpr Dst saturated_cast(Src value) {
  using Limits = std::numeric_limits<Dst>;
  if constexpr (std::is_floating_point_v<Src>) {
    if (std::isnan(value)) return 0;
    // The limits of every integral type are 0 or a power of two (minus
    // one), so comparing against the limit converted to Src (rounded up
    // to a power of two for the maximum) is exact.
    if (value <= static_cast<Src>(Limits::lowest())) return Limits::lowest();
    if (value >= static_cast<Src>(Limits::max())) return Limits::max();
    return static_cast<Dst>(value);
  } else {
    if (std::cmp_less(value, Limits::lowest())) return Limits::lowest();
    if (std::cmp_greater(value, Limits::max())) return Limits::max();
    return static_cast<Dst>(value);
  }
}

template <typename Dst, typename Src>
requires std::is_floating_point_v<Dst> && std::is_floating_point_v<Src>
constexpr Dst saturated_cast(Src value) {
  using Limits = std::numeric_limits<Dst>;
  if (std::isfinite(value)) {
    if (value < static_cast<Src>(Limits::lowest())) return Limits::lowest();
    if (value > static_cast<Src>(Limits::max())) return Limits::max();
  }
  return static_cast<Dst>(value);
}

}  // namespace base

#endif  // BASE_NUMERICS_SAFE_CONVERSIONS_H_
