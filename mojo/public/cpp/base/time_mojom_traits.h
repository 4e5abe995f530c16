// Time values travel as their one-field mojom structs.
#ifndef MOJO_PUBLIC_CPP_BASE_TIME_MOJOM_TRAITS_H_
#define MOJO_PUBLIC_CPP_BASE_TIME_MOJOM_TRAITS_H_

#include "base/time/time.h"
#include "mojo/public/cpp/bindings/lib/serialization.h"
#include "mojo/public/mojom/base/time.mojom.h"

namespace mojo::internal {

// The raw internal value is sent and restored unchanged. Each 64-bit value is accepted, so
// FromMojom() cannot fail.
template <>
struct TypeMapping<base::TimeTicks> {
  using Mojom = mojo_base::mojom::TimeTicks;
  static StructPtr<Mojom> ToMojom(const base::TimeTicks& value) {
    return Mojom::New(value.ToInternalValue());
  }
  static bool FromMojom(Mojom&& mojom, base::TimeTicks* out) {
    *out = base::TimeTicks::FromInternalValue(mojom.internal_value);
    return true;
  }
};

// Works as for TimeTicks, but through a mojom struct of its own, so a wall-clock time and a tick
// count stay different types in an interface.
template <>
struct TypeMapping<base::Time> {
  using Mojom = mojo_base::mojom::Time;
  static StructPtr<Mojom> ToMojom(const base::Time& value) {
    return Mojom::New(value.ToInternalValue());
  }
  static bool FromMojom(Mojom&& mojom, base::Time* out) {
    *out = base::Time::FromInternalValue(mojom.internal_value);
    return true;
  }
};

// A length of time is sent as whole microseconds: one second travels as 1,000,000. Both directions
// must keep that unit, or the two ends would disagree on each duration.
template <>
struct TypeMapping<base::TimeDelta> {
  using Mojom = mojo_base::mojom::TimeDelta;
  static StructPtr<Mojom> ToMojom(const base::TimeDelta& value) {
    return Mojom::New(value.InMicroseconds());
  }
  static bool FromMojom(Mojom&& mojom, base::TimeDelta* out) {
    *out = base::TimeDelta::FromMicroseconds(mojom.microseconds);
    return true;
  }
};

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BASE_TIME_MOJOM_TRAITS_H_
